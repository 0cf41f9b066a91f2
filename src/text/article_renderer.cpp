#include "text/article_renderer.h"

#include "platform/pc.h"
#include "text/ansi_writer.h"

namespace qv {

namespace {

constexpr uint8_t kFormFeed = 0x0C;

void CheckRead(Pc& pc, const TextFile& file) {
  if (file.error() != kOk) pc.dos.RuntimeError(file.error(), "RenderSection read");
}

}  // namespace

void RenderSection(Pc& pc, AnsiWriter& writer, const LenString& marker, int16_t count) {
  TextFile file;
  if (uint16_t e = file.Open(pc.dos, kArticleFile)) pc.dos.RuntimeError(e, "RenderSection open");

  // The marker line: compared byte for byte on the first 255 characters of each line.
  // Without it the search runs to the end of the file and the page stays empty.
  while (!file.Eof()) {
    LenString line(file.ReadLine(LenString::kMax));
    CheckRead(pc, file);
    if (line == marker) break;
  }

  pc.console.SetForeground(7);
  pc.console.SetBackground(0);
  writer.MaxRow = 0;
  writer.SetPosition(1, 1);

  // Pieces end after a blank, after the letter m (so a colour sequence is handed over as
  // soon as it is complete) or at the end of a line. MaxRow is tested only between
  // pieces, so the page ends right after the first piece written on row `count`.
  while (!file.Eof() && static_cast<int>(writer.MaxRow) < count) {
    LenString piece;
    for (;;) {
      // Whatever comes is taken, CR and LF included: at an empty line the CR and LF reach
      // the writer, which moves one row down and ends any background colour.
      uint8_t c = file.ReadChar();
      if (c != kFormFeed) piece.push_back(static_cast<char>(c));
      if (file.Eoln() || c == ' ' || c == 'm') break;
    }
    CheckRead(pc, file);
    writer.WriteString(piece);
    // The line end of a line with text never reaches the writer; colours carry over.
    if (file.Eoln() && !file.Eof()) {
      file.SkipLineEnd();
      CheckRead(pc, file);
      writer.Row = static_cast<int16_t>(writer.Row < 32767 ? writer.Row + 1 : writer.Row);
      writer.Column = 1;
    }
  }

  if (uint16_t e = file.Close()) pc.dos.RuntimeError(e, "RenderSection close");
}

}  // namespace qv
