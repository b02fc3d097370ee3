#include "kavrin/core/session_end.h"

#include <string>

#include "kavrin/core/door_start.h"
#include "kavrin/display/caller_output.h"
#include "kavrin/display/error_trap.h"
#include "kavrin/display/local_services.h"
#include "kavrin/display/status_line.h"
#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/put_sys.h"
#include "platform/dos_path.h"

namespace kavrin {

namespace {

using enum platform::PcColour;
using platform::Attribute;

// Seconds the "Error writing System File!!" banner stays.
constexpr int kErrorWritingWaitSeconds = 4;

// One farewell line, centred by PrintAt for an ANSI caller, by leading blanks otherwise.
void FarewellLine(Kit& kit, const std::string& coded, const std::string& measured,
                  platform::PcColour colour, bool newLine) {
  PrintOptions options{.foreground = colour, .newLine = newLine, .codes = true};
  if (kit.session.AnsiEnabled == -1) {
    options.centre = true;
    PrintAt(kit, coded, options);
  } else {
    PrintAt(kit, std::string(static_cast<size_t>(FarewellIndent(measured)), ' ') + coded, options);
  }
}

// The drop file from the session as it stands: the time left as of now, not as of the last
// status-line update (a transfer's minutes are charged, a running chat's given back).
dropfiles::WriteResult WriteBack(Kit& kit) {
  UpdateTimeCounters(kit.session, kit.clock.Now());
  return dropfiles::WriteDropFile(kit.session, kit.clock, kit.environment);
}

void SayFarewell(Kit& kit) {
  Session& s = kit.session;
  NewLines(kit, 1);
  std::string thanks = "Thank YOU FOR USING " + s.DoorName;
  if (thanks.size() > 78) thanks.resize(78);
  FarewellLine(kit, "Thank you for using ^" + s.DoorName + "^", thanks, kYellow, true);
  NewLines(kit, 1);
  std::string bbs = dropfiles::Trim(s.BbsName);
  FarewellLine(kit, "Please wait while |" + bbs + "| reloads.",
               "PLEASE WAIT WHILE " + bbs + " RELOADS.", kLightCyan, false);
  PrintAt(kit, " ", {.foreground = kBrightWhite, .newLine = true});
}

}  // namespace

int FarewellIndent(std::string_view measured) {
  int twice = 80 - static_cast<int>(measured.size());  // twice the exact indent
  int indent = twice / 2;
  if (twice % 2 != 0 && indent % 2 != 0) ++indent;  // a half goes to the even neighbour
  return indent < 0 ? 0 : indent;
}

void ShowErrorBanner(Kit& kit, std::string_view message) {
  DrawErrorBanner(kit.screen);
  LocalText(kit.screen, message, platform::kNormalAttr);
}

void DoorEnd(Kit& kit, bool farewell) {
  Session& s = kit.session;
  // The farewell is queued and then sent under one bound: a caller who has stopped reading
  // (the session may end for that very reason) holds the node up no longer than the line's
  // stall time, and the sysop sees the whole end on the local screen at once.
  Kit::QueuedSends ending(kit);
  if (CommandHasWord(kit.CommandLine, "LOCAL")) {
    LocalNewLine(kit.screen);
    LocalText(kit.screen, "Returning you to DOS", platform::kNormalAttr);
    LocalNewLine(kit.screen);
  } else {
    if (farewell) SayFarewell(kit);
    // From here on a carrier lost changes nothing and the drop file is written by this call
    // alone: what is queued goes out, or is given up with the caller.
    kit.comm.carrierEvent().Off();
    kit.FinishSending();
    kit.WriteBackOnError = nullptr;
    if (WriteBack(kit) == dropfiles::WriteResult::kNoDropFileRead) {
      ShowErrorBanner(kit, "Error writing System File!!");
      WaitSeconds(kit.clock, kErrorWritingWaitSeconds);
    }
  }
  if (s.LocalMode == 0) kit.comm.CommClose();
  kit.Refresh();
  throw ProgramEnd{platform::kExitSuccess};
}

void CarrierLost(Kit& kit) {
  Session& s = kit.session;
  // The line is gone: what is still sent goes nowhere and raises nothing more.
  kit.comm.carrierEvent().Off();
  kit.endCause = EndCause::kCarrierLost;
  if (s.LocalDisplay == -1) {
    ClearScreen(kit, kBlack);
    kit.screen.SetCursor(10, 20);
    LocalText(kit.screen, "Carrier lost ...", Attribute(kLightRed));
    LocalText(kit.screen, " Loading " + s.BbsName, Attribute(kLightCyan));
    LocalNewLine(kit.screen);
    kit.screen.SetColour(Attribute(kBrightWhite));
  }
  DoorEnd(kit, kNoFarewell);
}

void ConnectCarrierLost(Kit& kit) {
  kit.OnCarrierLost = [&kit] { CarrierLost(kit); };
}

void ConnectWriteBackOnError(Kit& kit) {
  kit.WriteBackOnError = [&kit] { (void)WriteBack(kit); };
}

}  // namespace kavrin
