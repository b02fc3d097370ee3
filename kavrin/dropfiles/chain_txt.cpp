// CHAIN.TXT: the line table and the reading around it; never written back.
#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/line_table.h"

namespace kavrin::dropfiles {

namespace {

constexpr int kChainLines = 29;

void ReadChainColour(Session& s, int, const std::string& text) {
  // A 1 anywhere in the text turns colour on, so x1x does too.
  s.ColorEnabled = Contains(text, "1") ? -1 : 0;
}

// Seconds on the line, kept as whole minutes with the remainder dropped.
void ReadChainTimeLeft(Session& s, int, const std::string& text) {
  // 3599 seconds give 59. A count such as 99999999999 ends as 32767, because Clamp16 limits the
  // quotient to what the field holds.
  s.EntryTimeLeft = Clamp16(Number32(text) / 60);
}
void ReadChainMinutesUsed(Session& s, int, const std::string& text) {
  s.MinutesUsed = Clamp16(Number32(text) / 60);
}

void ReadChainSpeed(Session& s, int, const std::string& text) {
  // KB anywhere in the text, as in LOCAL KB, marks a local session; any other speed is taken as
  // written.
  s.BaudRate = Contains(text, "KB") ? "LOCAL" : text;
}

// CHAIN.TXT is never written back; its unused lines are read and passed over.
constexpr LineRule kChainTable[] = {
    {1, "UserRecord", Read16<&Session::UserRecord>, nullptr},
    {2, "Alias", ReadText<&Session::Alias>, nullptr},
    {3, "UserName", ReadText<&Session::UserName>, nullptr},
    {8, "LastCallDate", ReadText<&Session::LastCallDate>, nullptr},
    {10, "PageLength", Read16<&Session::PageLength>, nullptr},
    {11, "SecurityLevel", Read32<&Session::SecurityLevel>, nullptr},
    {14, "ColorEnabled", ReadChainColour, nullptr},
    {16, "EntryTimeLeft", ReadChainTimeLeft, nullptr},
    {20, "BaudRate", ReadChainSpeed, nullptr},
    {21, "ComPort", Read16<&Session::ComPort>, nullptr},
    {22, "DropBbsName", ReadText<&Session::DropBbsName>, nullptr},
    {25, "MinutesUsed", ReadChainMinutesUsed, nullptr},
    {27, "Uploads", Read32<&Session::Uploads>, nullptr},
    {29, "Downloads", Read32<&Session::Downloads>, nullptr},
};

}  // namespace

std::span<const LineRule> ChainTxtLineTable() { return kChainTable; }

void ParseChainTxt(Session& s, std::string_view contents) {
  s.DropFileType = kChainTxt;
  ReadLineTable(kChainTable, s, SplitDropLines(contents, kChainLines, true));
  // The table has no row for either of these two fields, so each parse gives them the same fixed
  // values.
  s.LocalDisplay = -1;
  s.NodeNumber = 1;
}

ReadResult<> ReadChainTxt(Session& s, platform::Clock&, const platform::Environment& env) {
  // The kind is set here too, ahead of ParseDropFile, so it stands even when the contents do not
  // reach ParseChainTxt.
  s.DropFileType = kChainTxt;
  return ParseDropFile(s.DropFilePath, ReadLocation(kChainTxt), env,
                       [&](std::string_view contents) { return ParseChainTxt(s, contents); });
}

}  // namespace kavrin::dropfiles
