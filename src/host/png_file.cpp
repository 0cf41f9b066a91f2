// Writing a PNG file: the encoder is the host's own (libpng natively, the page's in the web
// build); the file goes through the safe write.
#include <string>
#include <vector>

#include "files/safe_write.h"
#include "host/png_writer.h"

namespace qv {

bool WritePng(const RgbFrame& frame, const std::string& path, std::string* why) {
  std::vector<uint8_t> png;
  if (!EncodePng(frame, &png)) {
    if (why) *why = path + ": the picture cannot be encoded as a PNG";
    return false;
  }
  files::WriteResult written = files::WriteFile(path, png);
  if (!written && why) *why = written.message();
  return written.ok();
}

}  // namespace qv
