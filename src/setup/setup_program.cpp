#include "setup/setup_program.h"

#include <memory>
#include <string>

#include "platform/pc.h"
#include "setup/setup_primitives.h"
#include "text/text_screen.h"

namespace qv {
namespace {

constexpr uint16_t kPorts[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280};
constexpr uint8_t kIrqs[] = {2, 3, 5, 7, 10, 11, 12, 15};
constexpr uint8_t kDmas[] = {0, 1, 3};
constexpr uint16_t kRates[] = {8000, 12000, 16000, 20000, 22000, 28000, 36000, 44100};
constexpr uint16_t kClampedRate = 22050;
constexpr uint8_t kCardSoundBlaster = 1;
constexpr uint8_t kCardSoundBlasterPro = 3;

template <class T, size_t N>
T Pick(const T (&table)[N], uint16_t position) {
  return table[position < N ? position : N - 1];
}

// What DOS leaves for a line written to standard output on a freshly cleared screen:
// the text at the top-left, the cursor at the start of the next row.
void ShowMessageLine(Pc& pc, const char* message) {
  WriteText(pc, 0, 0, message, 0x07);
  pc.machine.BiosSetCursorPosition(1, 0);
}

}  // namespace

SoundConfig BuildSoundConfig(const SetupMenus& menus) {
  SoundConfig c;
  c.CardKind = static_cast<uint8_t>(menus.card.Selected);
  c.Reserved = 0;
  c.Port = Pick(kPorts, menus.port.Selected);
  c.Irq = Pick(kIrqs, menus.irq.Selected);
  c.Dma = Pick(kDmas, menus.dma.Selected);
  c.Rate = Pick(kRates, menus.rate.Selected);
  if ((c.CardKind == kCardSoundBlaster || c.CardKind == kCardSoundBlasterPro) && c.Rate >= kClampedRate)
    c.Rate = kClampedRate;
  return c;
}

bool SaveSoundConfig(Pc& pc, const SoundConfig& config) {
  // The new record goes into a file of a fresh name first, made for this save alone: a
  // file the user (or an earlier run) left under any name is never written or moved.
  std::unique_ptr<DosFile> file;
  std::string temporary;
  if (pc.dos.CreateUnique(kSoundConfigTempExtension, temporary, file) != kOk) return false;
  const auto bytes = config.ToBytes();
  size_t put = 0;
  bool ok = file->Write(bytes.data(), bytes.size(), put) == kOk && put == bytes.size();
  ok = file->Close() == kOk && ok;
  // Only a complete record replaces the old file; the rename refuses a read-only one.
  if (ok) ok = pc.dos.Rename(temporary, kSoundConfigFile) == kOk;
  if (!ok) pc.dos.Delete(temporary);
  return ok;
}

void RunHardwareChain(Pc& pc, SetupMenus& menus) {
  if (!RunMenu(pc, menus.card)) return;
  if (menus.card.Selected == kCardNone) return;
  if (!RunMenu(pc, menus.port)) return;
  if (!RunMenu(pc, menus.irq)) return;
  if (!RunMenu(pc, menus.dma)) return;
  // The Gravis Ultrasound is not asked for a rate; the rate menu's position is stored.
  if (menus.card.Selected != kCardGravisUltrasound && !RunMenu(pc, menus.rate)) return;
  menus.main.Selected = kMainSaveAndExit;
}

void RunSetup(Pc& pc) {
  TextScreen screen(pc);
  screen.SetVideoMode(3);
  screen.HideCursor();

  SetupMenus menus;
  bool save = false;
  for (;;) {
    DrawSetupScreen(pc);
    if (!RunMenu(pc, menus.main)) break;
    if (menus.main.Selected == kMainSaveAndExit) {
      save = true;
      break;
    }
    RunHardwareChain(pc, menus);
  }

  screen.SetVideoMode(3);
  const char* message = kAbortedMessage;
  if (save) message = SaveSoundConfig(pc, BuildSoundConfig(menus)) ? kSavedMessage : kSaveErrorMessage;
  ShowMessageLine(pc, message);
  screen.ShowCursor();
}

}  // namespace qv
