// The article reader: one section rendered into the text buffer and scrolled over by
// the CRT controller, with glide, friction and bounce.
#pragma once
#include <cstdint>

#include "common/len_string.h"

namespace qv {

struct Pc;
class AnsiWriter;
class TextScreen;

// Renders the section that follows `marker` in "qv-02.001" (up to `count` rows) and
// lets the user read it; returns on Escape with text mode 3 and the font back.
void ShowSection(Pc& pc, TextScreen& screen, AnsiWriter& writer, const LenString& marker, int16_t count);

// Shows the text buffer from scan line `position` of row 1 on, at the next display
// frame: start address and preset row scan, timed by the vertical retrace. Returns
// when that frame's retrace is over.
void SetScroll(Pc& pc, uint16_t position);

// The fastest the page glides, in scan lines a frame, either way. Page Up and Page Down
// add to the velocity; it is held within this limit so that it never wraps round in
// its 8 bits and turns the page's direction.
inline constexpr int kScrollVelocityLimit = 120;

}  // namespace qv
