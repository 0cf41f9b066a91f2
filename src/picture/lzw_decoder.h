// The GIF variant of LZW, decoded straight into the graphics window.
#pragma once

namespace qv {

struct PictureStream;

// Decodes the image whose minimum code size byte is at stream.ReadPos into the graphics
// window from offset 0, in stream order, until the end code, an invalid code or the end
// of the data. CodeBuffer lives for the call; on return ReadPos equals BlockEnd.
void DecodeImage(PictureStream& stream);

}  // namespace qv
