// The furniture of every menu screen: a stored backdrop copied into text memory, the
// status panel on rows 15 to 20 and the marquee that slides in on row 23.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv {

struct Pc;
struct MagazineState;

// Milliseconds between two steps of the marquee.
inline constexpr int kMarqueeStepDelayMs = 12;
// Row of the marquee and of the "---[" and "]---" marks.
inline constexpr int kMarqueeRow = 23;

// Copies byte_count bytes of a backdrop image to the start of text memory. Cursor and
// colour stay as they are.
void PaintBackdrop(Pc& pc, const uint8_t* image, size_t byte_count);
template <size_t N>
void PaintBackdrop(Pc& pc, const std::array<uint8_t, N>& image) {
  PaintBackdrop(pc, image.data(), N);
}

// Writes the panel from column 1 of row 15: run count (with the name), song
// title, free memory, the panel line, an empty row and its credit line. Leaves colour 3 and the cursor at
// column 1 of row 21.
void DrawStatusPanel(MagazineState& state);

// Slides MarqueeText in on row 23 from MarqueeColumn down to MarqueeStop + 1, one
// column per 12 ms. Leaves MarqueeColumn = MarqueeStop, colour 9, and the cursor just
// after the text.
void SlideMarquee(MagazineState& state);

}  // namespace qv
