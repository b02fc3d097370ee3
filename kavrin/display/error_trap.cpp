#include "kavrin/display/error_trap.h"

#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "kavrin/display/error_log.h"
#include "kavrin/display/local_services.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"

namespace kavrin {

namespace {

using enum platform::PcColour;
using platform::Attribute;

// How long the error stays on the screen before the door ends; a key cuts it short.
constexpr int kPauseMs = 2000;

void ClearLocalScreen(Kit& kit) {
  kit.screen.SetColour(platform::kNormalAttr);
  kit.screen.ClearWindow();
}

}  // namespace

void DrawErrorBanner(platform::Screen& screen) {
  screen.Beep();
  screen.SetColour(platform::kNormalAttr);
  screen.ClearWindow();
  BigText(screen, "ERROR!", "#", 8, 20, kErrorBannerAttr);
  screen.SetCursor(20, 20);
}

void ErrorTrap(Kit& kit, int number, int line) {
  platform::Screen& screen = kit.screen;
  DrawErrorBanner(screen);
  LocalText(screen, ErrorMessage(number), platform::Blinking(Attribute(kLightRed)));
  LocalText(screen, "  Aborting.......", Attribute(kBrightWhite));
  LocalNewLine(screen);
  kit.WaitForLocalKey(kPauseMs);

  // The last resort: a log that cannot be written is told on standard error, never retried.
  try {
    AppendErrorLog(platform::ResolveDosPath(kErrorLogName, kit.environment),
                   ErrorLogLine(number, line, kit.clock.Now()));
  } catch (const platform::RunTimeError& e) {
    TellSysop(kit, std::string("cannot write the error log: ") + e.what());
  }
  // After the drop file was read, the BBS still gets it back as DoorEnd leaves it, so a log
  // write that fails after a good transfer loses neither the download nor the time. Once only:
  // a write-back that fails is told, never retried.
  if (kit.WriteBackOnError) {
    std::function<void()> writeBack = std::move(kit.WriteBackOnError);
    kit.WriteBackOnError = nullptr;
    try {
      writeBack();
    } catch (const platform::RunTimeError& e) {
      TellSysop(kit, std::string("the drop file was not written back: ") + e.what());
    }
  }
  kit.Refresh();
  throw ProgramEnd{platform::kExitSuccess};
}

namespace {

// The failures the trap takes, each as the run-time error it stands for: a RunTimeError as it
// is, a failed allocation as error 7, and a fault of the program itself (an index out of range,
// a bad argument) as error 5, so that it is reported and logged rather than left to end the
// program unlogged. Anything else passes; nullopt when `body` returned.
std::optional<platform::RunTimeError> Failure(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::RunTimeError& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return platform::RunTimeError(platform::kOutOfMemory, 0, "no memory left");
  } catch (const std::logic_error& e) {
    return platform::RunTimeError(platform::kIllegalFunctionCall, 0, e.what());
  }
  return std::nullopt;
}

}  // namespace

int RunWithErrorTrap(Kit& kit, const std::function<void()>& body) {
  try {
    std::optional<platform::RunTimeError> failure = Failure(body);
    if (!failure) return platform::kExitSuccess;
    const platform::RunTimeError& e = *failure;
    // The screen and the log say only the error's number and place; the sysop's line names
    // the file and what the system said (the file a full disk kept from being written).
    TellSysop(kit, SysopErrorLine(e.number(), e.location(), e.what(), e.path(),
                                  platform::CurrentDirectory()));
    ClearLocalScreen(kit);
    ErrorTrap(kit, e.number(), e.location());
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  }
}

}  // namespace kavrin
