// However the magazine ends — Escape, Ctrl-Break, a run-time error stop, a script that
// runs dry — sound is stopped first: kit shut down, song and sample given back, the
// timer interrupt back with the BIOS.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/headless_host.h"
#include "kit/kit.h"
#include "platform/pc.h"
#include "shell/magazine.h"
#include "support/test_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string Row(const Machine& m, int row) {
  std::string s;
  for (int col = 1; col <= 80; ++col) s += static_cast<char>(m.text[((row - 1) * 80 + col - 1) * 2]);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

struct EndCase {
  const char* name;
  const char* keys;
  bool counter;
  int status;
  int message_row;  // the row that must start with message, 0 for none
  const char* message;
};

TEST(ExitHook, EveryEndStopsSound) {
  const EndCase cases[] = {
      {"Escape", "Enter Esc", true, 0, 1, "Quorvalen Issue Numero 2"},
      {"Ctrl-Break", "Enter Down Ctrl-Break", true, 255, 0, nullptr},
      {"run-time error", "Enter Esc", false, 2, 4, "Runtime error 002 at"},
      {"script used up", "Enter Down", true, 124, 0, nullptr},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = test::CopyOfFolder(QV_ISSUE_DIR, "qv-shell-exit");
    ASSERT_FALSE(dir.empty());
    fs::remove(dir / "qv-02.cfg");
    if (c.counter) std::ofstream(dir / "qv-02.cfg", std::ios::binary) << '\0';
    // A Sound Blaster 16 at 220h, IRQ 7, DMA 1, mixing at 22,050 Hz.
    const unsigned char config[8] = {4, 0, 0x20, 0x02, 7, 1, 0x22, 0x56};
    std::ofstream(dir / "SOUND.CFG", std::ios::binary).write(reinterpret_cast<const char*>(config), 8);

    Settings settings;
    settings.keys = c.keys;
    settings.capture_dir = dir.string();
    settings.machine.sound_cards = Settings::DefaultCards();
    HeadlessHost host(settings);
    std::string error;
    ASSERT_TRUE(host.SetUpScript(settings, error)) << error;
    Pc pc(host, settings.machine);
    pc.dos.set_directory(dir.string());
    const InterruptVector bios_timer = pc.machine.vectors[8];

    int status = -1;
    try {
      RunMagazine(pc);
      pc.machine.Exit(0);
    } catch (const ProgramExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, c.status);
    EXPECT_FALSE(pc.kit->initialised());
    EXPECT_EQ(pc.heap.used(), 0u) << "song or sample still held";
    EXPECT_EQ(pc.machine.vectors[8], bios_timer);
    // Sound came up: no message on the title screen's row 4 before the error line.
    if (c.message_row) {
      EXPECT_EQ(Row(pc.machine, c.message_row).rfind(c.message, 0), 0u) << Row(pc.machine, c.message_row);
    }
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace qv
