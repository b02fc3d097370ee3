#include "kavrin/core/sysop_keys.h"

#include <limits>
#include <string>

#include "kavrin/core/check_time.h"
#include "kavrin/core/door_input.h"
#include "kavrin/core/replay_screen.h"
#include "kavrin/core/session_end.h"
#include "kavrin/core/show_file.h"
#include "kavrin/core/spy_session.h"
#include "kavrin/display/caller_output.h"
#include "kavrin/display/local_services.h"
#include "kavrin/display/status_line.h"
#include "platform/key_decoder.h"

namespace kavrin {

namespace {

using enum platform::PcColour;

// A flag the BBS keeps: 0 when it is -1, -1 otherwise.
void Toggle(int16_t& flag) { flag = static_cast<int16_t>(flag == -1 ? 0 : -1); }

// The key help drawn anew with the toggles' new marks.
void ShowKeyHelp(Kit& kit) {
  kit.session.KeyHelpShown = 0;
  SysopKeyHelp(kit);
}

void AdjustTime(Kit& kit, int minutes) {
  Session& s = kit.session;
  s.TimeAdjust = static_cast<int16_t>(s.TimeAdjust + minutes);
  StatusLine(kit);
}

// Left and Right: the security level one step down or up, as far as the session's drop file can
// hold it (the PCBoard kinds keep it in a byte), so a key can never cost the write-back.
void AdjustSecurity(Kit& kit, int step) {
  Session& s = kit.session;
  const bool inAByte = KindHas(s.DropFileType, kPcboardRecords);
  const int64_t lowest = inAByte ? 0 : std::numeric_limits<int32_t>::min();
  const int64_t highest = inAByte ? 255 : std::numeric_limits<int32_t>::max();
  const int64_t next = int64_t{s.SecurityLevel} + step;
  if (next >= lowest && next <= highest) s.SecurityLevel = static_cast<int32_t>(next);
  StatusLine(kit);
}

// Alt-X and Alt-N: the PCBoard kinds' sysop flag switches between `mark` and a blank.
void ToggleSysopFlag(Kit& kit, const char* mark) {
  Session& s = kit.session;
  if (KindHas(s.DropFileType, kPcboardRecords)) {
    s.SysopFlag = s.SysopFlag == mark ? " " : mark;
  }
  if (s.LocalDisplay == -1) StatusLine(kit);
}

// "hh:mm" of the time of day.
std::string HoursAndMinutes(Kit& kit) { return platform::TimeText(kit.clock.Now()).substr(0, 5); }

// What a chat or a shell keeps of the interrupted DoorInput to go on with it afterwards.
struct Interrupted {
  platform::ScreenImage image{};
  int16_t cursorRow = 1;
  int16_t cursorCol = 1;
  std::string lastInput;
};

Interrupted Remember(Kit& kit) {
  Interrupted saved;
  ScrSave(kit.screen, saved.image, 0, 1);
  saved.cursorRow = kit.session.CursorRow;
  saved.cursorCol = kit.session.CursorCol;
  saved.lastInput = kit.session.LastInput;
  return saved;
}

// The caller's screen repainted and the interrupted line and cursor given back on both screens.
void GoOn(Kit& kit, const Interrupted& saved) {
  Session& s = kit.session;
  ReplayScreen(kit, saved.image);
  s.CursorRow = saved.cursorRow;
  s.CursorCol = saved.cursorCol;
  PrintAt(kit, "", {.foreground = kBlack, .row = s.CursorRow, .column = s.CursorCol});
  s.LastInput = saved.lastInput;
}

// The local screen blanked whole, in white on black.
void BlankLocalScreen(Kit& kit) {
  kit.screen.SetWindow(1, platform::kScreenRows);
  kit.screen.SetColour(platform::kNormalAttr);
  kit.screen.ClearWindow();
}

}  // namespace

bool SysopKey(Kit& kit, int key) {
  Session& s = kit.session;
  switch (key) {
    case platform::kKeyUp:
      AdjustTime(kit, -kTimeStepMinutes);
      return false;
    case platform::kKeyDown:
      AdjustTime(kit, kTimeStepMinutes);
      return false;
    case platform::kKeyLeft:
      AdjustSecurity(kit, -1);
      return false;
    case platform::kKeyRight:
      AdjustSecurity(kit, 1);
      return false;
    case platform::kKeyHome:
      SysopKeyHelp(kit);
      return false;
    case platform::kKeyF3:
      Toggle(s.PrinterOn);
      ShowKeyHelp(kit);
      return false;
    case platform::kKeyF4:
      Toggle(s.PageBell);
      ShowKeyHelp(kit);
      return false;
    case platform::kKeyF5:
      if (KeyFromSpy(kit)) {
        TellSpy(kit, kShellNotOverSpy);  // the caller sees nothing of it
      } else {
        SysopShell(kit);
      }
      return false;
    case platform::kKeyF7:
      Toggle(s.CallerAlarm);
      ShowKeyHelp(kit);
      return false;
    case platform::kKeyF8:
      kit.endCause = EndCause::kSysop;
      DoorEnd(kit, kSayFarewell);  // does not return
    case platform::kKeyF9:
      ToggleLocalDisplay(kit);
      return false;
    case platform::kKeyF10:
      if (s.InChat == 0) SysopChat(kit);
      return false;
    case platform::kKeyAltX:
      ToggleSysopFlag(kit, "X");
      return false;
    case platform::kKeyAltN:
      ToggleSysopFlag(kit, "N");
      return false;
    case platform::kKeyEsc:
      if (s.InChat == 0) return false;
      s.LastInput = kEscapeText;
      return true;
    default:
      return false;
  }
}

void ToggleLocalDisplay(Kit& kit) {
  Session& s = kit.session;
  platform::Screen& screen = kit.screen;
  if (s.LocalDisplay != -1) {
    s.LocalDisplay = -1;
    screen.SetWindow(1, platform::kScreenRows);
    for (int row = platform::kOutputRows + 1; row <= platform::kScreenRows; ++row) {
      for (int col = 1; col <= platform::kScreenCols; ++col) {
        screen.Put(row, col, ' ', kStatusLineAttr);
      }
    }
    screen.SetColour(platform::kNormalAttr);
    screen.SetWindow(1, platform::kOutputRows);
    screen.SetCursor(1, 1);
    screen.SetCursorVisible(true);
    StatusLine(kit);
  } else {
    s.LocalDisplay = 0;
    BlankLocalScreen(kit);
    screen.SetCursor(1, 1);
    screen.SetCursorVisible(false);
  }
}

void SysopChat(Kit& kit) {
  Session& s = kit.session;
  const int16_t localDisplay = s.LocalDisplay;
  s.LocalDisplay = -1;
  const Interrupted saved = Remember(kit);

  ClearScreen(kit, kBlack);
  PrintAt(kit, "Sysop CHAT active at " + HoursAndMinutes(kit),
          {.foreground = kBrightWhite, .row = 1, .column = 1, .newLine = true});

  s.ChatStartMinute = static_cast<int16_t>(platform::MinuteOfDay(kit.clock.Now()));
  s.InChat = 1;
  s.CursorRow = 3;
  s.CursorCol = 1;
  {
    EndWhenNoSysop noSysopLeft(kit);  // the last console or spy gone ends the chat as Esc
    for (;;) {
      kit.screen.SetCursor(s.CursorRow, s.CursorCol);
      if (s.LastInput == kEscapeText) break;
      DoorInput(kit, {.echoColour = kLightGreen, .promptColour = kLightCyan});
    }
  }

  s.LastInput.clear();
  NewLines(kit, 2);
  PrintAt(kit, "Sysop CHAT ended at " + HoursAndMinutes(kit),
          {.foreground = kBrightWhite, .newLine = true});
  // The chat's minutes are given back for good; until now the time counters counted them as
  // the running chat's.
  s.TimeAdjust = static_cast<int16_t>(s.TimeAdjust - RunningChatMinutes(s, kit.clock.Now()));
  s.ChatStartMinute = -1;
  StatusLine(kit);

  s.InChat = 0;
  s.LocalDisplay = localDisplay;
  if (s.LocalDisplay != -1) BlankLocalScreen(kit);

  PressEnter(kit);
  GoOn(kit, saved);
}

void SysopShell(Kit& kit) {
  Session& s = kit.session;
  if (!kit.terminal.Present()) return;  // no sysop's terminal to give the shell
  const Interrupted saved = Remember(kit);

  NewLines(kit, 1);
  PrintAt(kit, "Sysop has exited to DOS ...", {.foreground = kLightRed, .newLine = true});
  NewLines(kit, 1);

  BlankLocalScreen(kit);
  kit.terminal.HandOver();
  kit.child.runner().RunShell(kit.terminal.Descriptor());
  kit.terminal.TakeBack(kit.screen);
  BlankLocalScreen(kit);

  // The wait at the prompt is not the caller's inactivity; its minutes still count.
  s.LastKeyTime = SecondsOfDay(kit);

  ClearScreen(kit, kBlack);
  NewLines(kit, 2);
  PrintAt(kit, "I'm back. Thanks for waiting!",
          {.foreground = kLightCyan, .newLine = true, .centre = true});
  PressEnter(kit);
  GoOn(kit, saved);
}

void ConnectSysopKeys(Kit& kit) {
  kit.OnSysopKey = [&kit](int key) { return SysopKey(kit, key); };
}

}  // namespace kavrin
