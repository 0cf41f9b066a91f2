#include "shell/screen_furniture.h"

#include <algorithm>

#include "platform/pc.h"
#include "shell/shell_state.h"

namespace qv {

void PaintBackdrop(Pc& pc, const uint8_t* image, size_t byte_count) {
  std::copy_n(image, std::min(byte_count, pc.machine.text.size()), pc.machine.text.begin());
}

void DrawStatusPanel(MagazineState& state) {
  Console& con = state.pc.console;
  con.SetForeground(3);
  con.GotoXY(1, 15);
  con.SetForeground(3);
  con.Write("You have run ");
  con.Write(state.issue->name);
  con.Write(" ");
  con.SetForeground(11);
  con.WriteNumber(state.RunCount);
  con.SetForeground(3);
  con.WriteLn(" times");
  con.SetForeground(3);
  con.Write("Music: ");
  con.SetForeground(11);
  con.WriteLn(state.MusicTitle.view());
  con.SetForeground(3);
  con.Write("Memory free: ");
  con.SetForeground(11);
  con.WriteNumber(state.FreeMemory);
  con.SetForeground(3);
  con.WriteLn(" bytes");
  con.SetForeground(3);
  con.WriteLn(state.issue->panel_line);
  con.WriteLn();  // row 19 keeps the backdrop
  con.SetForeground(3);
  con.WriteLn(state.issue->credit);
}

void SlideMarquee(MagazineState& state) {
  Console& con = state.pc.console;
  con.SetForeground(9);
  // Each write lands one column further left; the text's closing blank wipes the
  // character the previous write left at its right end, so no trail remains.
  do {
    con.Delay(kMarqueeStepDelayMs);
    con.GotoXY(state.MarqueeColumn, kMarqueeRow);
    con.Write(state.MarqueeText.view());
    --state.MarqueeColumn;
  } while (state.MarqueeColumn != state.MarqueeStop);
}

}  // namespace qv
