// Article rendering: one section of the article file written through the ANSI writer
// into the text buffer, as many rows as the caller asks for.
#pragma once
#include <cstdint>

#include "common/len_string.h"

namespace qv {

struct Pc;
class AnsiWriter;

inline constexpr const char* kArticleFile = "qv-02.001";

// Finds the line that equals `marker` in the article file and renders what follows
// until the writer's MaxRow reaches `count` or the file ends. A marker the file does
// not hold gives an empty page (MaxRow 0). A file that cannot be opened or read stops
// the program through the run-time's error stop.
void RenderSection(Pc& pc, AnsiWriter& writer, const LenString& marker, int16_t count);

}  // namespace qv
