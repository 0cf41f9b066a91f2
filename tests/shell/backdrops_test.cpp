// The stored backdrops keep the layout that the menu screens draw over.
#include "shell/backdrops.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Treats each backdrop image as an 80-column text screen with two bytes per cell, the character
// first and its attribute second, and compares cells with the layout expected. Char and Attr turn
// a column and row, both counted from 1, into a byte offset, and the tests read the images through
// them. A Span joins an image with the rows to scan and the attribute bytes allowed there.
struct Span {
  const uint8_t* image;
  size_t size;
  int first_row, last_row;
  std::set<uint8_t> attributes;
};

// Column 1 of row 2 is byte (80 + 0) * 2 = 160. There is no bounds check, so the caller keeps the
// cell inside the image.
uint8_t Char(const uint8_t* image, int col, int row) { return image[((row - 1) * 80 + col - 1) * 2]; }
uint8_t Attr(const uint8_t* image, int col, int row) { return image[((row - 1) * 80 + col - 1) * 2 + 1]; }

TEST(Backdrops, ArtworkUsesOnlyItsColours) {
  const Span spans[] = {
      {qv::MainBackdrop.data(), qv::MainBackdrop.size(), 1, 12, {0x03, 0x07, 0x08, 0x0B, 0x0F, 0x38, 0x3B}},
      {qv::AreaBackdrop.data(),
       qv::AreaBackdrop.size(),
       1,
       10,
       {0x01, 0x03, 0x05, 0x09, 0x0B, 0x0D, 0x0E, 0x0F, 0x19, 0x55, 0x5C, 0x5D, 0x5E, 0x7D}},
  };
  for (const Span& s : spans) {
    // The reads below are unchecked, so a short image must end the test here: 12 rows need 12 *
    // 160 = 1920 bytes.
    ASSERT_GE(s.size, static_cast<size_t>(s.last_row) * 160);
    std::set<uint8_t> chars;
    for (int row = s.first_row; row <= s.last_row; ++row) {
      for (int col = 1; col <= 80; ++col) {
        EXPECT_TRUE(s.attributes.count(Attr(s.image, col, row))) << "column " << col << ", row " << row;
        chars.insert(Char(s.image, col, row));
      }
    }
    // Artwork, not an empty field: the shaded blocks are there.
    for (uint8_t block : {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF}) EXPECT_TRUE(chars.count(block)) << int(block);
  }
}

TEST(Backdrops, MainLeavesBlankRowsForPanelAndMenu) {
  for (int row = 13; row <= 22; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(Char(qv::MainBackdrop.data(), col, row), 0x20) << "column " << col << ", row " << row;
      ASSERT_EQ(Attr(qv::MainBackdrop.data(), col, row), 0x08) << "column " << col << ", row " << row;
    }
  }
}

TEST(Backdrops, MainCarriesMarqueeMarksOnRow23) {
  std::string row23;
  for (int col = 1; col <= 80; ++col) {
    row23 += static_cast<char>(Char(qv::MainBackdrop.data(), col, 23));
    EXPECT_EQ(Attr(qv::MainBackdrop.data(), col, 23), 0x08) << "column " << col;
  }
  // 4 + 72 + 4 makes 80, so the comparison covers the whole row.
  EXPECT_EQ(row23, "---[" + std::string(72, ' ') + "]---");
}

TEST(Backdrops, MainSpellsTheNameOnRow11) {
  std::string row11;
  for (int col = 1; col <= 80; ++col) row11 += static_cast<char>(Char(qv::MainBackdrop.data(), col, 11));
  EXPECT_NE(row11.find("q u o r v a l e n"), std::string::npos) << row11;
}

TEST(Backdrops, AreaEndsWithTheWordOnRow11) {
  const uint8_t* image = qv::AreaBackdrop.data();
  std::string word;
  for (int col = 1; col <= 52; ++col) {
    // The word with its spaces is 8 letters and 7 gaps, 15 cells, which fills columns 27 to 41
    // exactly.
    if (col >= 27 && col <= 41) {
      word += static_cast<char>(Char(image, col, 11));
      EXPECT_TRUE(Attr(image, col, 11) == 0x0B || Attr(image, col, 11) == 0x0F) << "column " << col;
    } else {
      EXPECT_EQ(Char(image, col, 11), 0x20) << "column " << col;
      EXPECT_EQ(Attr(image, col, 11), 0x07) << "column " << col;
    }
  }
  EXPECT_EQ(word, "a r t i c l e s");
}

}  // namespace
