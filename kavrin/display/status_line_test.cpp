/*
 * Checks the counters and the cells of both rows against literal text and attribute values. The
 * status line tests start from one fixture caller who logged on at 10:00 and entered the door at
 * 10:05, seen at 10:20. Rows are read through RowText and AttrAt, which take screen rows 24 and
 * 25, with columns counted from 1. The counters are updated before a status line is built, because
 * the builder prints what the session holds.
 */
#include "kavrin/display/status_line.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

std::string RowText(const StatusRows& rows, int row) {
  std::string text;
  // Screen row 24 is index 0 and row 25 is index 1; any other number would index outside the
  // array.
  for (const StatusCell& cell : rows[static_cast<size_t>(row - 24)]) {
    text += static_cast<char>(cell.character);
  }
  return text;
}

uint8_t AttrAt(const StatusRows& rows, int row, int column) {
  return rows[static_cast<size_t>(row - 24)][static_cast<size_t>(column - 1)].attribute;
}

// Pads `text` to 80 columns, putting `pieces` at their 1-based columns.
std::string Row(std::initializer_list<std::pair<int, std::string>> pieces) {
  // Replacing as many characters as the piece holds keeps the row at 80; a piece running past the
  // end would lengthen it and fail the comparison.
  std::string row(80, ' ');
  for (const auto& [column, text] : pieces)
    row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

platform::WallTime At(int hour, int minute) {
  platform::WallTime t;
  t.hour = hour;
  t.minute = minute;
  return t;
}

Session Caller() {
  Session s;
  s.NodeNumber = 1;
  s.BaudRate = "2400";
  s.ErrorCorrected = 1;
  s.UserName = "John Doe";
  s.DoorName = "Nestora";
  s.DoorVersion = "1.1";
  s.LogonTime = "10:00";
  // 600 is 10:00 and 605 is 10:05, so at 10:20 the caller has used 20 minutes, spent 15 in the
  // door and has 60 - 15 = 45 left.
  s.LogonMinute = 600;
  s.DoorStartMinute = 605;
  s.EntryTimeLeft = 60;
  s.AnsiEnabled = -1;
  s.LastCallDate = "12-20-93";
  s.SecurityLevel = 110;
  s.TimesOn = 7;
  s.Uploads = 3;
  s.Downloads = 12;
  s.DropFileType = kDoorSys;
  s.SysopFlag = "X";
  return s;
}

TEST(TimeCountersTest, CountsAcrossMidnightAndNeverBelowZero) {
  struct Case {
    const char* name;
    int logon, doorStart, entryLeft, adjust;
    platform::WallTime now;
    int inDoor, used, left;
  };
  // Across midnight, 00:10 is minute 10, and 10 + 1440 - 1430 gives 20 used. An adjustment of -7
  // adds time, 60 + 7 - 15 = 52, while 10 - 15 would be -5 and is expected as 0.
  const Case cases[] = {
      {"ordinary", 600, 605, 60, 0, At(10, 20), 15, 20, 45},
      {"across midnight", 1430, 1435, 60, 0, At(0, 10), 15, 20, 45},
      {"sysop took time", 600, 605, 60, 5, At(10, 20), 15, 20, 40},
      {"chat minutes given back", 600, 605, 60, -7, At(10, 20), 15, 20, 52},
      {"time used up", 600, 605, 10, 0, At(10, 20), 15, 20, 0},
      {"exactly one left", 600, 605, 16, 0, At(10, 20), 15, 20, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.LogonMinute = static_cast<int16_t>(c.logon);
    s.DoorStartMinute = static_cast<int16_t>(c.doorStart);
    s.EntryTimeLeft = static_cast<int16_t>(c.entryLeft);
    s.TimeAdjust = static_cast<int16_t>(c.adjust);
    UpdateTimeCounters(s, c.now);
    EXPECT_EQ(s.MinutesInDoor, c.inDoor);
    EXPECT_EQ(s.MinutesUsed, c.used);
    EXPECT_EQ(s.TimeLeft, c.left);
  }
}

TEST(StatusLineTest, FieldsAtTheirColumnsAndColours) {
  Session s = Caller();
  UpdateTimeCounters(s, At(10, 20));
  StatusRows rows = BuildStatusLine(s, At(10, 20));
  EXPECT_EQ(RowText(rows, 24),
            Row({{1, "1 (2400E) John Doe"}, {34, "Nestora1.1"}, {71, " 20"}, {75, "10:00"}}));
  EXPECT_EQ(RowText(rows, 25), Row({{1, "G"},
                                    {3, "(12-20-93)  "},
                                    {15, "Sec(0)=110"},
                                    {27, "Times On= 7   Up:Dn=3:12"},
                                    {60, "HOME=Help"},
                                    {71, " 45"},
                                    {75, "10:20"}}));
  // The node number's padding blank takes the yellow on red too, so the first two cells share 0x4E
  // and the bracket at column 3 is back to 0x70.
  EXPECT_EQ(AttrAt(rows, 24, 1), 0x4E);
  EXPECT_EQ(AttrAt(rows, 24, 2), 0x4E);
  EXPECT_EQ(AttrAt(rows, 24, 3), 0x70);
  EXPECT_EQ(AttrAt(rows, 24, 74), 0x70);  // no sysop flag outside PCBoard
  EXPECT_EQ(AttrAt(rows, 25, 80), 0x70);
}

TEST(StatusLineTest, VariationsOfTheFields) {
  struct Case {
    const char* name;
    void (*change)(Session&);
    int row;
    int column;
    std::string text;
  };
  // clang-format off
  const Case cases[] = {
      {"node 12 has no blank", [](Session& s) { s.NodeNumber = 12; }, 24, 1, "12(2400E)"},
      {"local session shows no E",
       [](Session& s) {
         s.LocalMode = 1;
         s.BaudRate = "LOCAL";
       },
       24, 1, "1 (LOCAL) John"},
      {"no error correction", [](Session& s) { s.ErrorCorrected = 0; }, 24, 1, "1 (2400) John"},
      {"minutes used 999", [](Session& s) { s.MinutesUsed = 999; }, 24, 70, " 999 "},
      {"minutes used 1000", [](Session& s) { s.MinutesUsed = 1000; }, 24, 70, "1000 "},
      {"time left 999", [](Session& s) { s.TimeLeft = 999; }, 25, 70, " 999 "},
      {"time left 1000", [](Session& s) { s.TimeLeft = 1000; }, 25, 70, "1000 "},
      {"times on 42", [](Session& s) { s.TimesOn = 42; }, 25, 27, "Times On=42  Up"},
      {"times on 1234", [](Session& s) { s.TimesOn = 1234; }, 25, 27, "Times On=1,234  Up"},
      {"times on 12345", [](Session& s) { s.TimesOn = 12345; }, 25, 27, "Times On=12,345  Up"},
      {"no ansi", [](Session& s) { s.AnsiEnabled = 0; }, 25, 1, "A "},
      {"pcboard sysop flag", [](Session& s) { s.DropFileType = kPcboardSys; }, 24, 74, "X10:00"},
      {"long name pushes the title",
       [](Session& s) { s.UserName = "Bartholomew Fitzgerald-Smythe"; }, 24, 40,
       "  Nestora1.1"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = Caller();
    UpdateTimeCounters(s, At(10, 20));
    // The change goes in after the counters are updated; otherwise the cases that set MinutesUsed
    // or TimeLeft would be overwritten before the row is built.
    c.change(s);
    StatusRows rows = BuildStatusLine(s, At(10, 20));
    // Compares a window as long as the expected text, so a case need not spell out the rest of the
    // row.
    EXPECT_EQ(RowText(rows, c.row).substr(static_cast<size_t>(c.column - 1), c.text.size()),
              c.text);
  }
  Session pcb = Caller();
  pcb.DropFileType = kUsersSys;
  EXPECT_EQ(AttrAt(BuildStatusLine(pcb, At(10, 20)), 24, 74), 0xF0);
}

TEST(KeyHelpTest, KeyLinesAndToggleMarks) {
  Session s = Caller();
  s.NodeNumber = 12;
  s.PageBell = -1;
  StatusRows rows = BuildKeyHelp(s);
  EXPECT_EQ(RowText(rows, 24),
            "12 \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     \x1b = Subtract "
            "Level  ");
  EXPECT_EQ(RowText(rows, 25),
            "  F3=Print[N]  F4=Page[Y]  F5=Shell  F7=Alarm[N]  F8=Dump  F9=Display  F10=Chat ");
  EXPECT_EQ(AttrAt(rows, 24, 1), 0x4E);
  EXPECT_EQ(AttrAt(rows, 24, 3), 0x70);

  // Switching to a PCBoard kind selects the short key line. Node 12 fills its two cells without a
  // blank, so ALT-N follows it directly.
  s.DropFileType = kPcboardSys;
  s.PrinterOn = -1;
  s.CallerAlarm = -1;
  rows = BuildKeyHelp(s);
  EXPECT_EQ(RowText(rows, 24),
            "12ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   \x1b = "
            "Level- ");
  // substr counts from 0, so 11 and 46 are columns 12 and 47.
  EXPECT_EQ(RowText(rows, 25).substr(11, 1), "Y");
  EXPECT_EQ(RowText(rows, 25).substr(46, 1), "Y");
}

}  // namespace
}  // namespace kavrin
