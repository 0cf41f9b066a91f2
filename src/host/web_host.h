// The web host: the programs in a browser page (WebAssembly). The page's own script
// (web/qv.js) owns the canvas, the keyboard, Web Audio and the files; this host talks to
// it through the few imports of web_host.js. The one wait loop yields to the browser in
// sleep_until, and nowhere else.
#pragma once
#include <string>

#include "platform/settings.h"

namespace qv {

struct Pc;

// Settings from the page: lines of NAME=value for the QV_* settings the page passes on
// from its query (the key script, clock, heap, processor, cards, card memory, disk space);
// other names are ignored. The rest are the defaults.
Settings WebSettings(const std::string& lines);

// Runs a program in the page with its files in dir; returns the exit status. The final
// picture stays on the canvas.
int RunOnWebHost(void (*program)(Pc&), const Settings& settings, const std::string& dir);

}  // namespace qv
