#include "text/text_screen.h"

#include <memory>

#include "platform/pc.h"

namespace qv {

void TextScreen::SetVideoMode(uint16_t mode) { pc_.machine.BiosSetMode(static_cast<uint8_t>(mode & 0xFF)); }

void TextScreen::LoadFont(const LenString& file_name, uint8_t height) {
  std::unique_ptr<DosFile> f;
  // The program's default file access: read and write, records of one byte.
  if (uint16_t e = pc_.dos.Open(file_name.view(), OpenMode::kReadWrite, f)) pc_.dos.RuntimeError(e, "LoadFont open");
  size_t got = 0;
  if (uint16_t e = f->Read(FontBuffer.data(), FontBuffer.size(), got)) pc_.dos.RuntimeError(e, "LoadFont read");
  if (uint16_t e = f->Close()) pc_.dos.RuntimeError(e, "LoadFont close");
  // Function 11h/00h with BH = height, BL = 0, CX = 256, DX = 0, ES:BP = FontBuffer.
  int count = 256;
  if (height > 0 && static_cast<size_t>(height) * count > FontBuffer.size()) count = int(FontBuffer.size() / height);
  if (height > 0) pc_.machine.BiosLoadFont(FontBuffer.data(), height, count, 0);
}

void TextScreen::ResetTextScreen() {
  SetVideoMode(3);
  LoadFont(kIssueFontFile, kIssueFontHeight);
}

void TextScreen::ShowCursor() { pc_.machine.BiosSetCursorShape(6, 7); }
void TextScreen::HideCursor() { pc_.machine.BiosSetCursorShape(0x20, 0x20); }

}  // namespace qv
