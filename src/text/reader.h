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

}  // namespace qv
