// The set-up program's menus: the six menu records, the screen behind them, and the
// box menu that is drawn centred and moved through with the arrow keys.
#pragma once
#include <array>
#include <cstdint>

namespace qv {

struct Pc;

inline constexpr int kMaxMenuItems = 8;

struct SetupMenu {
  const char* title = "";
  // 0-based position of the highlighted item; kept between showings of the menu.
  uint16_t Selected = 0;
  // The choices in order; with fewer than 8 the list ends at the first null.
  std::array<const char*, kMaxMenuItems> items{};

  int ItemCount() const;
};

// The six menus of a run, at their initial positions: Sound Blaster, port 220h,
// IRQ 7, DMA 1, 16000 Hz, and "Select Hardware" on the main menu.
struct SetupMenus {
  SetupMenu main{" Main Menu ", 0, {"Select Hardware", "Save and Exit"}};
  SetupMenu card{" Select Soundcard ",
                 1,
                 {"None               ", "Sound Blaster      ", "Sound Blaster 2.01 ", "Sound Blaster Pro  ",
                  "Sound Blaster 16   ", "Gravis Ultrasound  "}};
  SetupMenu port{" Select I/O Port ", 1, {"210", "220", "230", "240", "250", "260", "270", "280"}};
  SetupMenu irq{
      " Select IRQ Line ", 3, {"IRQ 2 ", "IRQ 3 ", "IRQ 5 ", "IRQ 7 ", "IRQ 10", "IRQ 11", "IRQ 12", "IRQ 15"}};
  SetupMenu dma{" Select DMA Channel ", 1, {"DMA 0", "DMA 1", "DMA 3"}};
  // "20000 hz" with a small h is the stored text; it stays so.
  SetupMenu rate{" Select Mixing Rate ",
                 2,
                 {" 8000 Hz", "12000 Hz", "16000 Hz", "20000 hz", "22000 Hz", "28000 Hz", "36000 Hz", "44100 Hz"}};
};

// Positions that the program's flow tests.
inline constexpr uint16_t kMainSelectHardware = 0;
inline constexpr uint16_t kMainSaveAndExit = 1;
inline constexpr uint16_t kCardNone = 0;
inline constexpr uint16_t kCardGravisUltrasound = 5;

// The line at the bottom of the screen, from column 21 of row 24.
inline constexpr char kSetupCreditLine[] = "  Set-up by the Quorvalen #2 crew";
static_assert(sizeof kSetupCreditLine - 1 == 33);

// Background, title bar and bottom line.
void DrawSetupScreen(Pc& pc);
// The menu's box centred on the screen, its Selected item on the highlight bar; drawn
// over whatever is there.
void DrawMenu(Pc& pc, const SetupMenu& menu);
// Moves the highlight until Enter (true: Selected holds the choice) or Esc (false:
// Selected is back to its value on entry).
bool RunMenu(Pc& pc, SetupMenu& menu);

}  // namespace qv
