// What the tools need to take outside input safely: files read whole only when their size
// is within what the format can hold (asked of the file system first, then read in bounded
// pieces), numbers checked against their range, and messages that show control bytes
// escaped, so that a name or a line quoted back cannot drive the terminal.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::files {

// Reads the file at `path` whole when it holds at most `max_bytes`; `what` names the
// input for the message ("a song source"). A regular file's size is asked first, so a
// larger one is refused before anything is read; anything else (a pipe) is read in
// pieces, at most one byte past the limit. False with `why`: the system's reason, or
// "too large: 629,145,600 bytes (a song source is at most 16,777,216 bytes)".
bool ReadBounded(const std::string& path, uint64_t max_bytes, std::string_view what, std::string* out,
                 std::string* why);
bool ReadBounded(const std::string& path, uint64_t max_bytes, std::string_view what, std::vector<uint8_t>* out,
                 std::string* why);

// The whole text is a number from 0 to `max`: decimal digits, or 0x and hexadecimal
// digits; no sign, no blanks. Anything else, or a larger value, is nullopt.
std::optional<uint64_t> ParseUnsigned(std::string_view text, uint64_t max);

// The text with control bytes shown as \xNN: C0 controls, DEL, the C1 controls (raw
// bytes 80h-9Fh and their UTF-8 forms) and bytes that are not UTF-8. Other UTF-8 stays.
std::string Escaped(std::string_view text);

// A count with thousands separators: 16777216 -> "16,777,216".
std::string Grouped(uint64_t n);

}  // namespace qv::files
