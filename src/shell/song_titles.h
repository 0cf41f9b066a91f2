// The three songs as the status panel and the sound-options screen name them:
// the composers' handles, the titles shown after "Music: " and the item texts of the
// sound-options menu. One place, so that an item and its title always agree.
#pragma once
#include <string_view>

namespace qv {

inline constexpr std::string_view kSurpriseAttackComposer = "Tidewater";
inline constexpr std::string_view kSmashComposer = "Driftglass";
inline constexpr std::string_view kCovenComposer = "Saltmarsh";

// MusicTitle of each song ("Suprise" is the song's own spelling).
inline constexpr std::string_view kSurpriseAttackTitle = "Suprise Attack (c) Tidewater";  // qv-02.003
inline constexpr std::string_view kSmashTitle = "Smash! (c) Driftglass";                  // qv-02.004
inline constexpr std::string_view kCovenTitle = "Coven (c) Saltmarsh";                    // qv-02.005
inline constexpr std::string_view kSilenceTitle = "Silence (z) sshh";

// Items 1 to 3 of the sound-options menu: a blank and the song's name padded to 16
// characters, then "(c) " and the handle.
inline constexpr std::string_view kSurpriseAttackItem = " Suprise Attack (c) Tidewater";
inline constexpr std::string_view kSmashItem = " Smash!         (c) Driftglass";
inline constexpr std::string_view kCovenItem = " Coven          (c) Saltmarsh";

static_assert(kSurpriseAttackTitle.size() == 28 && kSmashTitle.size() == 21 && kCovenTitle.size() == 19);
static_assert(kSurpriseAttackItem.size() == 29 && kSmashItem.size() == 30 && kCovenItem.size() == 29);
static_assert(kSurpriseAttackTitle.ends_with(kSurpriseAttackComposer) && kSmashTitle.ends_with(kSmashComposer) &&
              kCovenTitle.ends_with(kCovenComposer));
static_assert(kSurpriseAttackItem.ends_with(kSurpriseAttackComposer) && kSmashItem.ends_with(kSmashComposer) &&
              kCovenItem.ends_with(kCovenComposer));

}  // namespace qv
