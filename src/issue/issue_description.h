// The issue's description file: what qv-build writes into an issue folder beside the
// data files, and what the magazine reads from there at start-up (through the emulated
// DOS files). Without one the magazine plays its built-in issue.
//
// Format, version 1 (docs/making-an-issue.md has it with an example):
// - code page 437 bytes; lines end with LF (a CR before it is dropped); at most
//   kMaxDescriptionBytes in all and kMaxDescriptionLine bytes a line;
// - the first line is "QVISSUE", TAB, "1"; the last is "end"; nothing follows it;
// - every other line is a record: a keyword and its fields, each after one TAB. In a
//   field the bytes 00h-1Fh, 7Fh and the backslash are written \xHH (two hex digits), so
//   no field holds a TAB or a line end;
// - records, in this order (a keyword that may repeat keeps the order of its lines):
//     name NAME                      the magazine's name
//     number N                       its issue number, 0..9999
//     window TEXT                    the window's and the page's title
//     title TEXT ...                 title lines (0 to 24), one record each; so are
//     closing TEXT ...               the closing lines,
//     panel TEXT                     the status panel's fourth line,
//     credit TEXT                    its credit line,
//     magic WORD                     the quiz's answer (none: no quiz item may be)
//     riddle TEXT ...                and the quiz's riddle lines
//     sample FILE                    the start-up sample
//     intro FILE OFFSET              where the intro picture's GIF stream starts
//     hidden FILE OFFSET             and the hidden picture's
//     song FILE MUSIC ITEM TITLE AUTHOR   1 to 9: module file, the status panel's text,
//                                    the sound-options item, the name and the author
//     start N                        the song played at start, from 1
//     sound COLUMN STOP MARQUEE AFTER  the sound-options screen's marquee, and what
//                                    follows a song's choice: "stay" (the screen again)
//                                    or "back" (the menu that opened it)
//     sounditem TEXT                 five: silence, low, medium and high volume, back
//     silence TEXT                   the status panel's text after silence
//     backdrop ID HEX                a byte image (character, attribute), up to 25 rows
//     menu NAME KIND ID COLUMN STOP STEPS MARQUEE
//                                    KIND main or area; ID a backdrop record's; STEPS
//                                    the screen's steps, joined by commas (clear,
//                                    backdrop, decorations, panel, marquee, hide, slide,
//                                    blue, grey); the first menu is the main menu
//     item TEXT ACTION TARGET LINES  1 to 8 after each menu: ACTION back, section (TARGET
//                                    the section's name, LINES its line count, 1..204),
//                                    menu (TARGET a menu's name), quiz or sound
// Every record is checked when read: a count, number or text out of its bounds, a name
// that no record defines, or a marquee that would not end its slide is an error.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "issue/issue.h"

namespace qv {

inline constexpr std::string_view kDescriptionFile = "qv-02.iss";
inline constexpr size_t kMaxDescriptionBytes = 256 * 1024;
inline constexpr size_t kMaxDescriptionLine = 16 * 1024;

// A description read from a file: the issue, and the storage its views point into.
class IssueDescription {
 public:
  // The issue the bytes describe; null with `error` set ("line N: what is wrong").
  static std::unique_ptr<IssueDescription> Parse(std::string_view bytes, std::string* error);

  const Issue& issue() const { return issue_; }

  IssueDescription(const IssueDescription&) = delete;
  IssueDescription& operator=(const IssueDescription&) = delete;

 private:
  IssueDescription() = default;
  std::string_view Keep(std::string s);

  Issue issue_;
  std::deque<std::string> texts_;
  std::vector<std::string_view> title_lines_, closing_lines_, riddle_, sound_items_;
  std::vector<SongEntry> songs_;
  std::deque<std::vector<uint8_t>> images_;
  std::deque<std::vector<ScreenStep>> steps_;
  std::deque<std::vector<MenuEntry>> items_;
  std::vector<MenuScreen> menus_;
};

// The description file of an issue. Every backdrop a menu paints is written once.
std::string WriteIssueDescription(const Issue& issue);

// The step's name in a description ("clear", "panel" ...), and back; false when unknown.
std::string_view ScreenStepName(ScreenStep step);
bool ScreenStepFromName(std::string_view name, ScreenStep* step);

// Where the marquee of a text ends up when no column is given: centred between the row's
// "---[" and "]---" marks, sliding in over up to 21 columns. False when the text (with
// its closing blank) is longer than the 72 columns between the marks.
bool PlaceMarquee(size_t length, int16_t* column, int16_t* stop);

}  // namespace qv
