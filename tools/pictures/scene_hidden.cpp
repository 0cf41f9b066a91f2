#include "scenes.h"

namespace pictures {
Image RenderHidden(const Font16&) { return Image(kWidth, kHeight, Hex(0x102040)); }
}  // namespace pictures
