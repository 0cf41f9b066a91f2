/*
 * Shows a framed vertical list on the console and returns the item chosen. The items form a
 * circular doubly linked list owned by the menu: First is the head, First->Prev the tail, and
 * Current the item under the bar. Init sets the place and empties the list, AddItem appends to it,
 * and Run draws everything, then moves Current by key until Enter or Escape. Init has to come
 * before AddItem, because each item takes its position and padded width when it is added.
 */
#include "shell/light_bar_menu.h"

#include <algorithm>
#include <string>

#include "platform/pc.h"

namespace qv {
namespace {

constexpr int16_t kMaxWidth = 32;
constexpr uint8_t kHighlightAttribute = 0x19;  // light blue on blue
constexpr uint8_t kNormalAttribute = 0x07;     // light grey on black

// Key codes as Run forms them: a character, or an extended key's scan code x 256.
constexpr uint16_t kKeyLeft = 0x4B00, kKeyUp = 0x4800, kKeyRight = 0x4D00, kKeyDown = 0x5000;
constexpr uint16_t kKeyHome = 0x4700, kKeyEnd = 0x4F00;
constexpr uint16_t kKeyEscape = 0x1B, kKeyEnter = 0x0D;

// Box characters of code page 437.
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4', kVertical = '\xB3';

}  // namespace

LightBarMenu::~LightBarMenu() { ReleaseItems(); }

void LightBarMenu::ReleaseItems() {
  if (First) {
    MenuItem* item = First;
    First->Prev->Next = nullptr;  // open the ring, then walk it once
    while (item) {
      MenuItem* next = item->Next;
      delete item;
      item = next;
    }
  }
  First = nullptr;
  Current = nullptr;
  Count = 0;
}

void LightBarMenu::Init(int16_t x, int16_t y, int16_t width) {
  X = x;
  Y = y;
  Width = width;
  if (Width > kMaxWidth) Width = kMaxWidth;
  // Signed 16-bit arithmetic, as the fields are.
  if (static_cast<int16_t>(X + Width) > 80) Width = static_cast<int16_t>(80 - X);
  ReleaseItems();
}

void LightBarMenu::AddItem(std::string_view text) {
  std::string shown(text.substr(0, std::min<size_t>(text.size(), kMaxWidth)));
  // Counted before use, so indexes start at 1 and 0 is left for Escape in Run.
  ++Count;
  // Pads or cuts to the menu's width, so the highlight covers the full row.
  shown.resize(static_cast<size_t>(std::max<int16_t>(Width, 0)), ' ');
  auto* item = new MenuItem;
  item->X = X;
  item->Y = static_cast<int16_t>(Y + Count - 1);
  item->Index = Count;
  item->Text = LenString(shown);
  if (!First) {
    First = item;
    item->Prev = item;
    item->Next = item;
  } else {
    // The tail is one step back from First, so appending needs no walk; it must be read before
    // First->Prev is changed.
    MenuItem* last = First->Prev;
    item->Prev = last;
    item->Next = First;
    last->Next = item;
    First->Prev = item;
  }
}

void LightBarMenu::DrawItem(MenuItem* item, bool highlighted) {
  pc_.console.attribute = highlighted ? kHighlightAttribute : kNormalAttribute;
  pc_.console.GotoXY(item->X, item->Y);
  pc_.console.Write(item->Text.view());
}

void LightBarMenu::DrawFrame() {
  Console& con = pc_.console;
  const std::string line(static_cast<size_t>(std::max<int16_t>(Width, 0)), kHorizontal);
  // The frame lies one cell outside the items and takes whatever attribute the console holds at
  // this point; DrawItem sets its own.
  con.GotoXY(X - 1, Y - 1);
  con.WriteChar(kTopLeft);
  con.Write(line);
  con.WriteChar(kTopRight);
  for (int row = Y; row <= Y + Count - 1; ++row) {
    con.GotoXY(X - 1, row);
    con.WriteChar(kVertical);
    con.GotoXY(X + Width, row);
    con.WriteChar(kVertical);
  }
  con.GotoXY(X - 1, Y + Count);
  con.WriteChar(kBottomLeft);
  con.Write(line);
  con.WriteChar(kBottomRight);
  Current = First;
  do {
    DrawItem(Current, false);
    Current = Current->Next;
  } while (Current != First);
}

int16_t LightBarMenu::Run() {
  Console& con = pc_.console;
  const int col = con.WhereX(), row = con.WhereY();
  DrawFrame();  // the light bar starts on the first item, every time
  int16_t result = 0;
  for (bool done = false; !done;) {
    DrawItem(Current, true);
    uint16_t key = con.ReadKey();
    // An extended key: 0, then its scan code. A 0 with nothing behind it stays 0.
    if (key == 0 && con.KeyPressed()) key = static_cast<uint16_t>(con.ReadKey() << 8);
    // Restores the normal colours while Current is still the lit item, since the switch below may
    // move it.
    DrawItem(Current, false);
    switch (key) {
      case kKeyLeft:
      case kKeyUp:
        // The ring makes this wrap from the first item to the last.
        Current = Current->Prev;
        break;
      case kKeyRight:
      case kKeyDown:
        Current = Current->Next;
        break;
      case kKeyHome:
        Current = First;
        break;
      case kKeyEnd:
        Current = First->Prev;
        break;
      case kKeyEscape:
        result = 0;
        done = true;
        break;
      case kKeyEnter:
        result = Current->Index;
        done = true;
        break;
      default:
        break;
    }
  }
  con.GotoXY(col, row);
  return result;
}

}  // namespace qv
