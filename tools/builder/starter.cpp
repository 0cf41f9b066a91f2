/*
 * Builds the starter issue in memory: texts held as raw string literals, and two pictures that are
 * drawn here and packed as PNG. StarterFiles returns them all by path, using Bytes for the texts
 * and Picture for the images; nothing is written to disk here. The manifest refers to the other
 * files by the same paths that StarterFiles uses as keys, so a rename has to be made in both
 * places.
 */
#include "starter.h"

#include <png.h>

#include <cmath>
#include <string_view>

namespace qv::build {
namespace {

// The names inside have to agree as well: an item's `menu` or `section` value repeats the `name`
// of a [[menu]] or [[section]] table below it. The " ..\" item stands in single quotes because
// TOML takes a backslash literally there, while in double quotes it would start an escape.
constexpr std::string_view kManifest =
    R"(# The manifest of your issue: qv-build makes the issue from it and the files it names.
# docs/making-an-issue.md (in /usr/share/doc/quorvalen2 when installed) has every key.
#   qv-build . --run          plays it (in a window, or in the terminal)
#   qv-build . -o myissue     writes the issue folder: qv-02 started there plays it
#   qv-build . --web mysite   writes a web page of it, for any web server

[magazine]
name = "Starter"
number = 1
title_lines = ["STARTER ISSUE #1", "", "Made with qv-build"]
closing_lines = ["Thanks for reading Starter #1", "Send your articles to editor@example.org"]
marquee = ["Welcome to Starter issue one", "Pick a story with the arrow keys"]
credit = "Edit me: your group's name"
magic_word = "starter"
riddle = [" The word you want is the name of this issue,", " in lower case."]

[pictures]
intro = "pictures/intro.png"
hidden = "pictures/hidden.png"

[[song]]
file = "music/tune.txt"
title = "First tune"
author = "You"

[[menu]]
name = "main"
items = [
  { text = " About this issue", section = "about" },
  { text = " Articles", menu = "articles" },
  { text = " Cracking time!!", action = "quiz" },
  { text = " Sound options", action = "sound" },
]

[[menu]]
name = "articles"
items = [
  { text = " Our story", section = "story" },
  { text = ' ..\', action = "back" },
]

[[section]]
name = "about"
file = "articles/about.txt"

[[section]]
name = "story"
file = "articles/story.txt"
)";

// In a raw literal \e stays as the two characters backslash and e, so the written file shows the
// colour codes in a form that a text editor can change. The text starts right after the opening
// parenthesis, which avoids an empty first line.
constexpr std::string_view kAbout = R"(\e[1;37mAbout this issue\e[0m

This is the starter issue that qv-build --new writes. Every text you see
comes from the files beside issue.toml: change them, add your own, and
build again.

  \e[1;33missue.toml\e[0m        the menus, the sections, the texts and the songs
  \e[1;33marticles/\e[0m         one file a section: UTF-8 text with \\e colours,
                    or .ans files as ANSI editors write them
  \e[1;33mpictures/\e[0m         the intro and the hidden picture, PNG or JPEG
  \e[1;33mmusic/\e[0m            ProTracker modules (.mod) or song sources (.txt)

A line holds at most 79 columns; a section at most 204 rows.
)";

constexpr std::string_view kStory = R"(\e[1;36mOur story\e[0m

Once upon a time a group wanted a magazine of its own. It wrote a manifest,
a few text files, two pictures and a song, and ran one command.

Scroll with the arrow keys, Page Up and Page Down, Home and End.
Escape goes back to the menu.
)";

constexpr std::string_view kTune =
    R"(# A short tune for the starter issue (the song source format: issue/music/FORMAT.md).
title "First tune"
speed 6
tempo 125
master 56
channels 4
pan 48 80 64 64
order 0 0 1 1

inst 1 "Lead" square cycle=32 len=0.3 decay=0.25 cutoff=3000 vol=40
inst 2 "Bass" tri cycle=64 len=0.4 loop=8 vol=56
inst 3 "Kick" sine rate=11025 freq=150 sweep_to=45 sweep=0.03 decay=0.12 len=0.3 drive=2

pattern 0
00 C-4 01 40 ... | C-2 02 .. ... | C-4 03 .. ...
08 E-4 01 .. ... | --- .. .. ... | --- .. .. ...
16 G-4 01 .. ... | G-1 02 .. ... | C-4 03 .. ...
24 E-4 01 .. ... | --- .. .. ... | --- .. .. ...
32 A-4 01 .. ... | A-1 02 .. ... | C-4 03 .. ...
40 G-4 01 .. ... | --- .. .. ... | --- .. .. ...
48 F-4 01 .. ... | F-1 02 .. ... | C-4 03 .. ...
56 D-4 01 .. ... | G-1 02 .. ... | --- .. .. ...

pattern 1
00 F-4 01 40 ... | F-1 02 .. ... | C-4 03 .. ...
08 A-4 01 .. ... | --- .. .. ... | --- .. .. ...
16 C-5 01 .. ... | C-2 02 .. ... | C-4 03 .. ...
24 A-4 01 .. ... | --- .. .. ... | --- .. .. ...
32 G-4 01 .. ... | G-1 02 .. ... | C-4 03 .. ...
40 E-4 01 .. ... | --- .. .. ... | --- .. .. ...
48 D-4 01 .. ... | G-1 02 .. ... | C-4 03 .. ...
56 B-3 01 .. ... | --- .. .. ... | --- .. .. ...
)";

// The length of the view leaves out the literal's closing zero, so no zero byte ends up in the
// file.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A 320x200 palette PNG: a vertical gradient between two colours with a disc, in at most
// 64 colours (so qv-build keeps it exactly).
std::vector<uint8_t> Picture(const uint8_t top[3], const uint8_t bottom[3], const uint8_t disc[3]) {
  // Entries 0 to 62 of the colour table are the gradient and entry 63 is the disc, 64 in all.
  constexpr int kW = 320, kH = 200, kShades = 63;
  std::vector<uint8_t> colormap((kShades + 1) * 3);
  // Dividing by kShades - 1 makes entry 62 exactly `bottom`. For the intro, entry 31 lies halfway:
  // red is 8 + 192 * 31 / 62 = 104, and blue is 48 - 8 * 31 / 62 = 44. The sum is done in int, so
  // a falling channel works too.
  for (int i = 0; i < kShades; ++i)
    for (int k = 0; k < 3; ++k) colormap[i * 3 + k] = uint8_t(top[k] + (bottom[k] - top[k]) * i / (kShades - 1));
  for (int k = 0; k < 3; ++k) colormap[kShades * 3 + k] = disc[k];
  std::vector<uint8_t> pixels(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Dividing by 1.2 makes the disc wider in pixels, about 54 to each side against 45 up and
      // down, so that it looks round where 320x200 fills a 4:3 screen.
      const double dx = (x - 160) / 1.2, dy = y - 90;
      // Row 0 gets shade 0, row 100 gets 100 * 62 / 199 = 31 and row 199 gets 62, so the gradient
      // never reaches the disc's entry.
      pixels[y * kW + x] = std::sqrt(dx * dx + dy * dy) < 45 ? kShades : uint8_t(y * (kShades - 1) / (kH - 1));
    }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = kW;
  png.height = kH;
  png.format = PNG_FORMAT_RGB_COLORMAP;
  png.colormap_entries = kShades + 1;
  // The first call has no buffer and only reports the size needed; the second writes the file and
  // sets `size` to the bytes used, to which the buffer is then cut. A failed write returns an
  // empty vector.
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, colormap.data());
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, colormap.data())) return {};
  out.resize(size);
  return out;
}

}  // namespace

std::map<std::string, std::vector<uint8_t>> StarterFiles() {
  const uint8_t night[3] = {8, 8, 48}, dusk[3] = {200, 80, 40}, moon[3] = {240, 232, 200};
  const uint8_t sea[3] = {0, 40, 80}, foam[3] = {120, 200, 220}, gold[3] = {252, 200, 40};
  return {
      {"issue.toml", Bytes(kManifest)},
      {"articles/about.txt", Bytes(kAbout)},
      {"articles/story.txt", Bytes(kStory)},
      {"music/tune.txt", Bytes(kTune)},
      {"pictures/intro.png", Picture(night, dusk, moon)},
      {"pictures/hidden.png", Picture(sea, foam, gold)},
  };
}

}  // namespace qv::build
