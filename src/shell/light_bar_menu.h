// The light-bar menu: a vertical list of items in a single-line box, one of them
// highlighted; arrows move the light bar, Enter chooses, Escape leaves.
#pragma once
#include <cstdint>
#include <string_view>

#include "common/len_string.h"

namespace qv {

struct Pc;

struct MenuItem {
  MenuItem* Prev = nullptr;
  MenuItem* Next = nullptr;
  int16_t X = 0;
  int16_t Y = 0;
  int16_t Index = 0;
  LenString Text;
};

class LightBarMenu {
 public:
  explicit LightBarMenu(Pc& pc) : pc_(pc) {}
  ~LightBarMenu();
  LightBarMenu(const LightBarMenu&) = delete;
  LightBarMenu& operator=(const LightBarMenu&) = delete;

  void Init(int16_t x, int16_t y, int16_t width);
  void AddItem(std::string_view text);
  // The Index of the chosen item, or 0 for Escape.
  int16_t Run();
  void DrawFrame();
  void DrawItem(MenuItem* item, bool highlighted);

  int16_t X = 0;
  int16_t Y = 0;
  int16_t Width = 0;
  int16_t Count = 0;
  MenuItem* First = nullptr;
  MenuItem* Current = nullptr;

 private:
  void ReleaseItems();
  Pc& pc_;
};

}  // namespace qv
