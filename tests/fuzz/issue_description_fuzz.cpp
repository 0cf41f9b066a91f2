// Any bytes as an issue folder's description file: what the reader takes stays within the
// bounds the magazine relies on (menus of 1 to 8 items whose targets exist, marquees that
// end their slide within the row, 1 to 9 songs, a start song among them), and what it
// writes back reads back the same. Built as a libFuzzer target with clang, else with the
// shared driver (fuzz_driver.cpp).
#include <cstdint>
#include <string>

#include "issue/issue_description.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckIssue(const qv::Issue& is) {
  Check(!is.songs.empty() && is.songs.size() <= qv::kMaxSongs);
  Check(is.start_song >= 0 && static_cast<size_t>(is.start_song) < is.songs.size());
  Check(!is.menus.empty() && is.menus.size() <= qv::kMaxMenus && is.sound_items.size() == 5);
  Check(is.sound_marquee_column > is.sound_marquee_stop &&
        is.sound_marquee_column + static_cast<int>(is.sound_marquee.size()) - 1 <= 80);
  for (const qv::MenuScreen& m : is.menus) {
    Check(!m.items.empty() && m.items.size() <= qv::kMaxItemsPerMenu && !m.image.empty());
    Check(m.image.size() <= qv::kMaxBackdropBytes);
    Check(m.marquee_column > m.marquee_stop && m.marquee_column + static_cast<int>(m.marquee_text.size()) - 1 <= 80);
    for (const qv::MenuEntry& e : m.items) {
      Check(e.text.size() <= qv::kMaxText);
      if (e.action == qv::ItemAction::kMenu) Check(e.menu >= 0 && static_cast<size_t>(e.menu) < is.menus.size());
      if (e.action == qv::ItemAction::kSection) Check(e.lines >= 1 && e.lines <= qv::kMaxSectionRows);
      if (e.action == qv::ItemAction::kQuiz) Check(!is.magic_word.empty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto d = qv::IssueDescription::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!d) {
    Check(!error.empty());
    return 0;
  }
  CheckIssue(d->issue());
  const std::string written = qv::WriteIssueDescription(d->issue());
  auto again = qv::IssueDescription::Parse(written, &error);
  Check(again != nullptr);
  Check(qv::WriteIssueDescription(again->issue()) == written);
  return 0;
}
