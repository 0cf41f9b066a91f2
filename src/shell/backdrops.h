// The two stored backdrops: byte images of text video memory (character in code page
// 437, then attribute; 80 cells to a row, row 1 first), copied to the screen by
// PaintBackdrop. The build makes them from issue/backdrops/*.ans.txt.
#pragma once
#include <array>
#include <cstdint>

namespace qv {

// Rows 1 to 23 of the main menu and the sound-options screen: the logo on rows 1 to 12,
// blanks on 08h for the panel and the menu, the marquee marks on row 23.
extern const std::array<uint8_t, 3680> MainBackdrop;

// Rows 1 to 10 and columns 1 to 52 of row 11 of the four area menus.
extern const std::array<uint8_t, 1704> AreaBackdrop;

}  // namespace qv
