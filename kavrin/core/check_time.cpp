#include "kavrin/core/check_time.h"

#include <string>

#include "kavrin/comm/door32_line.h"
#include "kavrin/core/session_end.h"
#include "kavrin/display/caller_output.h"
#include "kavrin/display/local_services.h"
#include "kavrin/display/status_line.h"

namespace kavrin {

namespace {

using enum platform::PcColour;

constexpr int kLeastTimeLeft = 2;

// Seconds between closing an idle caller's port and opening it again.
constexpr int kReinitialiseWaitSeconds = 2;
// Seconds the ending messages stay before the session ends.
constexpr int kFossilMessageWaitSeconds = 5;
constexpr int kTimeoutMessageWaitSeconds = 3;

// The guards' messages: light red on black with the caller's bell, centred, then a new line.
constexpr PrintOptions kWarning{
    .foreground = kLightRed, .beep = true, .newLine = true, .centre = true};

bool InWindow(int32_t idle) { return (idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115); }

// "Keyboard timeout after 5.0 minutes . . ." built from the limit.
std::string TimeoutText() {
  int32_t minutes = kKeyTimeout / 60;
  int32_t hundredths = (kKeyTimeout % 60) * 100 / 60;
  return "Keyboard timeout after" + std::string(minutes < 0 ? "" : " ") + std::to_string(minutes) +
         "." + std::to_string(hundredths) + " minutes . . .";
}

void ReinitialisePort(Kit& kit) {
  kit.comm.carrierEvent().Off();
  // The connection handed over on standard input and output stays as it is: giving it back
  // for the two seconds would let its terminal echo the caller's keys and turn a Ctrl-C from
  // the caller into a signal to the door. A serial device is closed and opened again.
  const bool handedOver = kit.session.UseFossil == 1 ||
                          KindHas(kit.session.DropFileType, kNamesTheLine);
  if (!handedOver) kit.comm.CommClose();
  WaitSeconds(kit.clock, kReinitialiseWaitSeconds);
  if (!handedOver) OpenPort(kit);
  if (kit.comm.CommCarrierLost() == 0) {
    kit.comm.carrierEvent().On();
    kit.session.LocalMode = 0;
    return;
  }
  CarrierLost(kit);
}

// The keyboard timeout and the time limit, each ending the session; returns the seconds
// since the last key.
int32_t CheckLimits(Kit& kit, int32_t& lastKeyTime) {
  Session& s = kit.session;
  int32_t now = SecondsOfDay(kit);
  if (lastKeyTime < 1) lastKeyTime = now;
  int32_t idle = platform::SecondsBetween(lastKeyTime, now);

  if (idle > kKeyTimeout) {
    NewLines(kit, 2);
    PrintAt(kit, TimeoutText(), kWarning);
    WaitSeconds(kit.clock, kTimeoutMessageWaitSeconds);
    kit.endCause = EndCause::kInactivity;
    DoorEnd(kit, kSayFarewell);
  }
  if (s.TimeLeft < kLeastTimeLeft) {
    NewLines(kit, 1);
    PrintAt(kit, "Sorry, but your time has expired!", kWarning);
    kit.endCause = EndCause::kTimeUp;
    DoorEnd(kit, kSayFarewell);
  }
  return idle;
}

}  // namespace

int32_t SecondsOfDay(Kit& kit) { return platform::SecondsOfDay(kit.clock.Now()); }

void OpenPort(Kit& kit) {
  Session& s = kit.session;
  // The sysop's terminal gives up a terminal that is the caller's, before the line takes the
  // terminal's modes as it finds them.
  if (kit.OnCallerLine) {
    if (s.UseFossil == 1) {
      kit.OnCallerLine(0);
      kit.OnCallerLine(1);
    } else if (KindHas(s.DropFileType, kNamesTheLine) && s.CommHandle >= 0) {
      kit.OnCallerLine(static_cast<int>(s.CommHandle));
    }
  }
  if (s.UseFossil == 1) {
    s.FossilStatus = kit.comm.CommOpen(s.ComPort, {.fossil = true});
    if (s.FossilStatus != comm::FossilSignature) {
      TellSysop(kit, "/FD names standard input and output as the caller's line, but " +
                         kit.comm.OpenError() + "; the door ends without a caller");
      ClearScreen(kit, kBlack);
      PrintAt(kit, "Fossil driver not initialized!",
              {.foreground = kLightRed, .blink = true, .row = 10, .newLine = true, .centre = true});
      WaitSeconds(kit.clock, kFossilMessageWaitSeconds);
      DoorEnd(kit, kSayFarewell);
    }
  } else if (KindHas(s.DropFileType, kNamesTheLine)) {
    // The descriptor DOOR32.SYS names; one that cannot carry the caller ends the session as a
    // lost carrier, with the drop file as the BBS wrote it.
    const comm::Door32Line line = comm::ChooseDoor32Line(s.CommType, s.CommHandle);
    kit.comm.CommOpenInherited(line.problem.empty() ? s.CommHandle : -1, kit.SocketSetting);
    if (!line.problem.empty()) {
      TellSysop(kit, "DOOR32.SYS " + line.problem + "; the session ends as a lost carrier");
    } else if (!kit.comm.OpenError().empty()) {
      std::string where = s.CommHandle < 0 ? "standard input and output (handle " +
                                                 std::to_string(s.CommHandle) +
                                                 "), but standard input is not a usable line"
                                           : "descriptor " + std::to_string(s.CommHandle) +
                                                 ", but " + kit.comm.OpenError();
      TellSysop(kit, "DOOR32.SYS names " + where +
                         " for the caller's line; the session ends as a lost carrier");
    }
  } else {
    kit.comm.CommOpen(s.ComPort);
    if (!kit.comm.OpenError().empty()) {
      TellSysop(kit, "the caller's port " + std::to_string(s.ComPort) + ": " +
                         kit.comm.OpenError() + "; the session ends as a lost carrier");
    }
  }
}

void CheckTime(Kit& kit, int32_t& lastKeyTime) {
  Session& s = kit.session;
  int32_t idle = CheckLimits(kit, lastKeyTime);
  kit.screen.SetCursor(s.CursorRow, s.CursorCol);
  if (InWindow(idle) && (s.LocalMode == 0 || s.BaudRate != "LOCAL")) ReinitialisePort(kit);
}

void ConnectSendWatch(Kit& kit) {
  kit.OnSendWait = [&kit] {
    UpdateTimeCounters(kit.session, kit.clock.Now());
    CheckLimits(kit, kit.session.LastKeyTime);
  };
}

}  // namespace kavrin
