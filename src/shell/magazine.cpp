#include "shell/magazine.h"

#include "platform/pc.h"
#include "text/text_screen.h"

namespace qv {

void RunMagazine(Pc& pc) {
  TextScreen screen(pc);
  screen.ResetTextScreen();
  pc.console.SetForeground(15);
  pc.console.WriteLn("QUORVALEN ISSUE #2");
  pc.console.WriteLn();
  pc.console.SetForeground(8);
  pc.console.WriteLn("for command line help : qv-02 -h");
}

}  // namespace qv
