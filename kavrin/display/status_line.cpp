/*
 * Lays out the sysop's two rows as cells, without touching the screen. Each builder starts from
 * blank rows in the status colour and writes its texts at set columns through a RowWriter; where
 * texts overlap, the later write wins. The builders only read the session, so UpdateTimeCounters
 * must run before BuildStatusLine, or the minutes shown are old ones.
 */
#include "kavrin/display/status_line.h"

#include <cstdio>
#include <string_view>

#include "platform/screen.h"

namespace kavrin {

namespace {

using enum platform::PcColour;
using platform::Attribute;

constexpr uint8_t kYellowOnRed = Attribute(kYellow, kRed);
constexpr uint8_t kBlinkStatusLineAttr = platform::Blinking(kStatusLineAttr);

// Arrow glyphs of the PC character set. They are stored as cells, where 27 is a picture and not an
// escape.
constexpr uint8_t kArrowUp = 24, kArrowDown = 25, kArrowRight = 26, kArrowLeft = 27;

// Writes cells from (row 0 or 1, 1-based column); past column 80 is clipped.
class RowWriter {
 public:
  // Holds a reference, so the rows must outlive the writer.
  explicit RowWriter(StatusRows& rows) : rows_(rows) {}
  // Returns the column after the text.
  int Write(int row, int column, std::string_view text, uint8_t attribute) {
    for (char c : text) {
      if (column >= 1 && column <= platform::kScreenCols) {
        rows_[static_cast<size_t>(row)][static_cast<size_t>(column - 1)] = {static_cast<uint8_t>(c),
                                                                            attribute};
      }
      // Clipped characters count too: ten characters from column 76 return 86, though only five
      // are stored.
      ++column;
    }
    return column;
  }

 private:
  StatusRows& rows_;
};

StatusRows BlankRows() {
  StatusRows rows;
  for (auto& row : rows) row.fill(StatusCell{' ', kStatusLineAttr});
  return rows;
}

std::string NodeText(const Session& s) {
  std::string text = std::to_string(s.NodeNumber);
  // Pads node 5 to two columns, so that for nodes 1 to 99 the next text starts at column 3.
  if (s.NodeNumber < 10) text += ' ';
  return text;
}

// Minutes right-aligned so that they end in column 73: "####" from 70 above 999, else "###".
void WriteMinutes(RowWriter& out, int row, int value) {
  char text[16];
  if (value > 999) {
    std::snprintf(text, sizeof text, "%4d", value);
    out.Write(row, 70, text, kStatusLineAttr);
  } else {
    std::snprintf(text, sizeof text, "%3d", value);
    out.Write(row, 71, text, kStatusLineAttr);
  }
}

std::string HoursMinutes(const platform::WallTime& t) { return platform::TimeText(t).substr(0, 5); }

}  // namespace

void UpdateTimeCounters(Session& s, const platform::WallTime& now) {
  const TimeCounters counted = CountTime(s, now);
  s.NowMinute = counted.NowMinute;
  s.MinutesInDoor = counted.MinutesInDoor;
  s.MinutesUsed = counted.MinutesUsed;
  s.TimeLeft = counted.TimeLeft;
}

std::string FormatTimesOn(int value) {
  if (value >= 0 && value <= 9) return " " + std::to_string(value) + " ";
  if (value < 0) return std::to_string(value) + " ";
  std::string digits = std::to_string(value);
  // For 12345 the comma goes in at 5 - 3 = 2, giving "12,345".
  if (value > 999) digits.insert(digits.size() - 3, ",");
  return digits;
}

StatusRows BuildStatusLine(const Session& s, const platform::WallTime& now) {
  StatusRows rows = BlankRows();
  RowWriter out(rows);

  int column = out.Write(0, 1, NodeText(s), kYellowOnRed);
  std::string speed = "(" + s.BaudRate;
  if (s.LocalMode == 0 && s.ErrorCorrected != 0) speed += "E";
  speed += ") " + s.UserName;
  column = out.Write(0, column, speed, kStatusLineAttr);

  std::string title = s.DoorName + s.DoorVersion;
  // A title of 20 characters starts at (79 - 20) / 2 = 29. If the caller's text already reaches
  // past that, say to a next free column of 35, the title moves to 37, leaving two blanks. The
  // size is cast to int first, so a title longer than 79 gives a negative start, not a huge
  // unsigned one, and is moved likewise.
  int titleColumn = (79 - static_cast<int>(title.size())) / 2;
  if (column > titleColumn) titleColumn = column + 2;
  out.Write(0, titleColumn, title, kStatusLineAttr);

  // Written after the name and title, so that a long one is overwritten here and does not hide the
  // minutes or the logon time.
  WriteMinutes(out, 0, s.MinutesUsed);
  if (KindHas(s.DropFileType, kPcboardRecords)) {
    out.Write(0, 74, s.SysopFlag, kBlinkStatusLineAttr);
  }
  out.Write(0, 75, s.LogonTime, kStatusLineAttr);

  // Only -1 counts as on; any other value shows "A".
  out.Write(1, 1, s.AnsiEnabled == -1 ? "G" : "A", kStatusLineAttr);
  out.Write(1, 3, "(" + s.LastCallDate + ")  ", kStatusLineAttr);
  out.Write(1, 15, "Sec(0)=" + std::to_string(s.SecurityLevel), kStatusLineAttr);
  out.Write(1, 27,
            "Times On=" + FormatTimesOn(s.TimesOn) + "  Up:Dn=" + std::to_string(s.Uploads) + ":" +
                std::to_string(s.Downloads),
            kStatusLineAttr);
  out.Write(1, 60, "HOME=Help", kStatusLineAttr);
  WriteMinutes(out, 1, s.TimeLeft);
  out.Write(1, 75, HoursMinutes(now), kStatusLineAttr);
  return rows;
}

StatusRows BuildKeyHelp(const Session& s) {
  StatusRows rows = BlankRows();
  RowWriter out(rows);
  int column = out.Write(0, 1, NodeText(s), kYellowOnRed);
  const auto glyph = [](uint8_t c) { return std::string(1, static_cast<char>(c)); };
  std::string keys;
  if (KindHas(s.DropFileType, kPcboardRecords)) {
    keys = "ALT-N = NEXT   ALT-X = DOS    " + glyph(kArrowUp) + " = Time+   " + glyph(kArrowDown) +
           " = Time-   " + glyph(kArrowRight) + " = Level+   " + glyph(kArrowLeft) + " = Level-";
  } else {
    keys = " " + glyph(kArrowUp) + " = Add Time     " + glyph(kArrowDown) +
           " = Subtract Time     " + glyph(kArrowRight) + " = Add Level     " + glyph(kArrowLeft) +
           " = Subtract Level ";
  }
  out.Write(0, column, keys, kStatusLineAttr);
  // The brackets are left empty here and the marks written over them at columns 12, 24 and 47. A
  // label that changes length moves the brackets after it, and those columns must follow.
  out.Write(1, 1, "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat",
            kStatusLineAttr);
  out.Write(1, 12, s.PrinterOn == -1 ? "Y" : "N", kStatusLineAttr);
  out.Write(1, 24, s.PageBell == -1 ? "Y" : "N", kStatusLineAttr);
  out.Write(1, 47, s.CallerAlarm == -1 ? "Y" : "N", kStatusLineAttr);
  return rows;
}

}  // namespace kavrin
