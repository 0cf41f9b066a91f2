// Code page 437: the character set of the PC's text mode and of every data file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The Unicode code point that code page 437 shows for each byte (the glyphs below
// 20h included, as the text mode draws them).
char32_t Cp437ToUnicode(uint8_t byte);

// The byte for a code point, if code page 437 has it.
std::optional<uint8_t> UnicodeToCp437(char32_t cp);

// UTF-8 encoding of one code point, appended to out.
void AppendUtf8(std::string& out, char32_t cp);

// Decodes UTF-8 text to code page 437 bytes; nullopt (with the offending code point
// in *bad if given) when a character has no code page 437 glyph or the UTF-8 is bad.
std::optional<std::string> Utf8ToCp437(std::string_view utf8, char32_t* bad = nullptr);

// Code page 437 bytes shown as UTF-8, each byte through Cp437ToUnicode.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace qv
