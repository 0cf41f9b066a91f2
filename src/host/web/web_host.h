// The web host: the programs in a browser page (WebAssembly). The page's own script
// (web/qv.js) owns the canvas, the keyboard, Web Audio and the files; this host talks to
// it through the few imports of web_host.js. The one wait loop yields to the browser in
// sleep_until, and nowhere else.
#pragma once
#include <memory>
#include <string>

#include "host/host.h"
#include "host/settings.h"

namespace qv {

// Settings from the page: lines of NAME=value for the QV_* settings the page passes on
// from its query (the key script, clock, heap, processor, cards, card memory, disk space);
// other names are ignored. The rest are the defaults.
Settings WebSettings(const std::string& lines);

// The page's host, its key script set up; null, with the error (shown on the page too),
// when the script is malformed. At the end of a run the final picture stays on the canvas.
std::unique_ptr<Host> MakeWebHost(const Settings& settings, std::string& error);

}  // namespace qv
