// The text screen both programs use: the video mode, the issue's font, the cursor.
#pragma once
#include <array>
#include <cstdint>

#include "common/len_string.h"

namespace qv {

struct Pc;

class TextScreen {
 public:
  explicit TextScreen(Pc& pc) : pc_(pc) {}

  // BIOS set video mode (every caller passes 3).
  void SetVideoMode(uint16_t mode);
  // Reads up to 4,096 bytes of the font file into FontBuffer and has the BIOS load 256
  // patterns of `height` lines from it. A missing or read-only file stops the program.
  void LoadFont(const LenString& file_name, uint8_t height);
  // Mode 3, then the issue's font.
  void ResetTextScreen();
  void ShowCursor();
  void HideCursor();

  // The font file's bytes; zero at program start, kept between loads.
  std::array<uint8_t, 4096> FontBuffer{};

 private:
  Pc& pc_;
};

inline constexpr const char* kIssueFontFile = "QV-02.002";
inline constexpr uint8_t kIssueFontHeight = 14;

}  // namespace qv
