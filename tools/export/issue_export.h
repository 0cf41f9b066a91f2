// The export of a built issue: every section, both pictures, the songs and the start-up
// sample written as files that other programs read, through the programs' own readers
// and renderers, and a page that shows it all.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/module_records.h"
#include "issue/issue_description.h"

namespace qv::exporter {

struct ExportOptions {
  std::string issue_dir;          // the built issue: the data files the programs read
  std::string out_dir;            // created if missing
  std::string date = "19970407";  // the SAUCE date, CCYYMMDD
  std::string group = "Quorvalen";
  std::string font = "IBM VGA";  // the SAUCE font name
  // Progress: one line for each file written.
  std::function<void(const std::string&)> progress;
};

struct ExportSummary {
  int sections = 0, pictures = 0, songs = 0, samples = 0;
  std::vector<std::string> notes;  // what could not carry over exactly
};

// The description file of the issue folder, read (its name matched without regard to
// case); null when there is none, or with `error` set when it does not read.
std::unique_ptr<IssueDescription> ReadIssueDescription(const std::string& issue_dir, std::string* error);

// Writes the export (and its issue.toml, which qv-build builds back); false with `error` set (naming the file and the
// reason) on failure.
bool ExportIssue(const ExportOptions& options, ExportSummary* summary, std::string* error);

// One pass of a song, in frames at a mixing rate.
struct SongPass {
  uint64_t frames = 0;      // up to the tick that returns to an order and row already played
  bool loops = false;       // false: the song stops by itself, or was cut at the limit
  uint64_t loop_frame = 0;  // where that order and row was first played: the loop point
};

// The one pass of a song up to the point where it starts again (or the end of the song
// when it stops by itself), at most `limit_frames`, and the frame it loops back to.
SongPass OnePass(const Module& module, uint32_t rate_hz, uint64_t limit_frames);

}  // namespace qv::exporter
