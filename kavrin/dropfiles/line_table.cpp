/*
 * Moves a text drop file between its lines and the session by walking a format's table of rows,
 * once to read and once to write. Text with no session field of its own is held in CarriedLines at
 * its line number, counted from 1. The row functions share one signature so that a table can hold
 * them as pointers, even where they ignore the line.
 */
#include "kavrin/dropfiles/line_table.h"

namespace kavrin::dropfiles {

std::string& CarriedLinesAt(Session& s, int line) {
  size_t at = static_cast<size_t>(line);
  // Growing the vector can move its strings, so a reference returned earlier must not be kept
  // across calls.
  if (s.CarriedLines.size() <= at) s.CarriedLines.resize(at + 1);
  return s.CarriedLines[at];
}

void ReadLineTable(std::span<const LineRule> table, Session& s,
                   const std::vector<std::string>& lines) {
  static const std::string kEmpty;
  for (const LineRule& row : table) {
    if (!row.read) continue;
    size_t at = static_cast<size_t>(row.line);
    // A line past the end of a short file counts as empty, so its row still runs.
    row.read(s, row.line, at < lines.size() ? lines[at] : kEmpty);
  }
}

std::string WriteLineTable(std::span<const LineRule> table, const Session& s, int lastLine) {
  std::string out;
  for (const LineRule& row : table) {
    if (row.line > lastLine || !row.write) continue;
    std::string text = row.write(s, row.line);
    // A row left out writes no CR LF either, so the lines after it move up.
    if (row.rule == LineWriteRule::kWhenNotEmpty && text.empty()) continue;
    out += text;
    out += "\r\n";
  }
  return out;
}

void ReadCarriedText(Session& s, int line, const std::string& text) {
  CarriedLinesAt(s, line) = text;
}

void ReadCarried16(Session& s, int line, const std::string& text) {
  CarriedLinesAt(s, line) = std::to_string(Number16(text));
}

void ReadCarried32(Session& s, int line, const std::string& text) {
  CarriedLinesAt(s, line) = std::to_string(Number32(text));
}

const std::string& Carried(const Session& s, int line) {
  static const std::string kEmpty;
  size_t at = static_cast<size_t>(line);
  return at < s.CarriedLines.size() ? s.CarriedLines[at] : kEmpty;
}

void ReadErrorCorrectedY(Session& s, int, const std::string& text) {
  s.ErrorCorrected = text == "Y" ? 1 : 0;
}

std::string WriteErrorCorrectedY(const Session& s, int) {
  return s.ErrorCorrected == 1 ? "Y" : "N";
}

std::string WriteSpeedOrZero(const Session& s, int) {
  return s.BaudRate == "LOCAL" ? "0" : s.BaudRate;
}

std::string WriteCarriedText(const Session& s, int line) { return Carried(s, line); }

std::string WriteCarriedNumber(const Session& s, int line) {
  const std::string& held = Carried(s, line);
  return held.empty() ? "0" : held;
}

void ResetCarriedLines(Session& s, int maximum) {
  s.CarriedLines.assign(static_cast<size_t>(maximum) + 1, std::string());
}

}  // namespace kavrin::dropfiles
