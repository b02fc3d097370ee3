#include "kavrin/core/show_file.h"

#include <algorithm>
#include <vector>

#include "kavrin/core/door_input.h"
#include "kavrin/display/caller_output.h"
#include "kavrin/display/local_services.h"
#include "kavrin/dropfiles/drop_file.h"
#include "platform/dos_path.h"
#include "platform/file.h"

namespace kavrin {

namespace {

using enum platform::PcColour;

// Seconds "File not found!" stays before the door goes on.
constexpr int kFileNotFoundWaitSeconds = 2;

bool CallerStops(int byte) {
  return byte == 'Q' || byte == 'q' || byte == 'X' || byte == 'x' || byte == ' ';
}

// The sysop learns of a screen that is there but no regular file (a FIFO, a directory): the
// caller is told only that it was not found.
void TellWhyNotShown(Kit& kit, const std::string& path) {
  platform::FileResult<> file = platform::File::TryOpen(path, platform::OpenMode::kRead);
  // Missing or unreadable: nothing more to say than the caller sees.
  if (!file.ok() && file.error().notRegular) TellSysop(kit, file.error().failure.what());
}

// What a show sends goes to the caller and, while the local display is on, the local screen.
void SendShown(Kit& kit, std::string_view bytes) {
  if (kit.session.LocalDisplay == -1) kit.WriteLocal(bytes);
  if (kit.session.LocalMode == 0) kit.SendToCaller(bytes);
}

enum class More : uint8_t { kNextPage, kStop, kNonStop };

// The question after a page, inline where the page ended and wiped again after the key: the
// file's colours and cursor are as it left them for the next page.
More AskForMore(Kit& kit) {
  Session& s = kit.session;
  SendShown(kit, kMorePrompt);
  s.SkipInputNewLine = 1;
  DoorInput(kit, {.maxLength = 1, .echo = false, .placePrompt = false});
  s.SkipInputNewLine = 0;
  if (s.AnsiEnabled == -1) {
    SendShown(kit, "\r\x1b[K");
  } else {
    SendShown(kit, "\r" + std::string(kMorePrompt.size(), ' ') + "\r");
  }
  const char key = s.LastInput.empty() ? '\r' : s.LastInput[0];
  // The keys that stop a show stop it here too, but for the blank, which turns the page.
  if (key == 'N' || key == 'n' || (key != ' ' && CallerStops(key))) return More::kStop;
  return key == '=' ? More::kNonStop : More::kNextPage;
}

// The block's length, cut after the line end that fills the page if one is in it; the page's
// line ends are counted in linesOnPage.
size_t CutAtPageEnd(std::string_view block, int pageLines, int& linesOnPage) {
  if (pageLines <= 0) return block.size();
  for (size_t i = 0; i < block.size(); ++i) {
    if (block[i] == '\n' && ++linesOnPage == pageLines) return i + 1;
  }
  return block.size();
}

}  // namespace

bool ShowFile(Kit& kit, std::string_view shown, const ShowFileOptions& options) {
  Session& s = kit.session;
  const std::string name = dropfiles::Trim(shown);
  if (!FileExists(name, kit.environment)) {
    TellWhyNotShown(kit, platform::ResolveDosPath(name, kit.environment));
    NewLines(kit, 1);
    PrintAt(kit, "File not found!",
            {.foreground = kLightRed, .beep = true, .newLine = true, .centre = true});
    WaitSeconds(kit.clock, kFileNotFoundWaitSeconds);
    return false;
  }
  kit.screen.SetWindow(1, platform::kScreenRows);
  platform::File file = platform::File::Open(platform::ResolveDosPath(name, kit.environment),
                                             platform::OpenMode::kRead);
  // The length taken at the open decides the last block: after it comes no further abort
  // test, so a key that arrives while the last block goes out is left for the door. The file
  // is read many blocks at a time; each block still goes out on its own, after its test.
  off_t left = file.Size();
  std::vector<char> chunk(kShowFileBlock * kShowFileBlocksRead);
  size_t have = 0, at = 0;
  int pageLines = options.pageLines, linesOnPage = 0;
  while (left > 0) {
    const Kit::BothSides keys = kit.LookAtBothSides(s.LocalMode == 0);
    if (CallerStops(keys.callerByte)) break;
    if (keys.localKey) {
      kit.ReadLocalKey();
      break;
    }
    if (at == have) {
      const size_t want = left < static_cast<off_t>(chunk.size()) ? static_cast<size_t>(left)
                                                                  : chunk.size();
      have = file.Read(chunk.data(), want);
      at = 0;
      if (have == 0) break;  // the file became shorter meanwhile
    }
    const size_t n = CutAtPageEnd({chunk.data() + at, std::min(kShowFileBlock, have - at)},
                                  pageLines, linesOnPage);
    SendShown(kit, {chunk.data() + at, n});
    at += n;
    left -= static_cast<off_t>(n);
    const bool pageFull = pageLines > 0 && linesOnPage == pageLines;
    if (!pageFull || left == 0) continue;
    const More more = AskForMore(kit);
    if (more == More::kStop) break;
    if (more == More::kNonStop) pageLines = 0;
    linesOnPage = 0;
  }
  kit.screen.SetWindow(1, platform::kOutputRows);
  return true;
}

void PressEnter(Kit& kit) {
  Session& s = kit.session;
  if (s.CursorRow == platform::kOutputRows) {
    NewLines(kit, 1);
  } else {
    ClrEol(kit, platform::kOutputRows, 1, kBlack);
  }
  int16_t row = s.CursorRow, column = s.CursorCol;
  if (s.AnsiEnabled == -1) {
    PrintAt(kit, " Press (%}ENTER}) to Continue ",
            {.foreground = kLightRed,
             .row = platform::kOutputRows,
             .column = 1,
             .centre = true,
             .codes = true});
  } else {
    if (s.CursorRow > platform::kOutputRows) NewLines(kit, 1);
    PrintAt(kit, std::string(27, ' ') + " Press (ENTER) to Continue ",
            {.foreground = kBrightWhite, .newLine = true});
  }
  s.SkipInputNewLine = 1;
  DoorInput(kit, {.maxLength = 1, .echo = false});
  if (s.AnsiEnabled == -1) {
    ClrEol(kit, platform::kOutputRows, 1, kBlack);
    s.CursorRow = row;
    s.CursorCol = column;
  }
}

}  // namespace kavrin
