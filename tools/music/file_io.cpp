/*
 * Hands the music tools' file reads and writes to the shared file helpers.
 */
#include "file_io.h"

#include "files/safe_write.h"
#include "files/tool_input.h"

namespace qv::music {

bool ReadFile(const std::string& path, std::vector<uint8_t>* out, std::string* why, uint64_t max_bytes,
              std::string_view what) {
  return files::ReadBounded(path, max_bytes, what, out, why);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data, std::string* why) {
  files::WriteResult written = files::WriteFile(path, data);
  // The reason is set only on failure; after a successful write why keeps its earlier content.
  if (!written) *why = written.reason;
  return written.ok();
}

}  // namespace qv::music
