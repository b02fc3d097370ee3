#include "kavrin/core/spy_session.h"

#include <syslog.h>
#include <unistd.h>

#include "kavrin/display/status_line.h"
#include "kavrin/spy/spy_place.h"
#include "kavrin/spy/sysop_side.h"
#include "platform/environment.h"

namespace kavrin {

namespace {

// What a listing shows: the minutes left as of now, worked out without storing them, so a
// listing changes nothing in the session.
spy::SpyInfo Describe(Kit& kit) {
  const Session& s = kit.session;
  spy::SpyInfo info;
  info.node = s.NodeNumber;
  info.program = s.DoorName + (s.DoorVersion.empty() ? "" : " " + s.DoorVersion);
  info.caller = s.UserName;
  info.minutesLeft = CountTime(s, kit.clock.Now()).TimeLeft;
  return info;
}

}  // namespace

void OpenSpySocket(Kit& kit) {
  if (kit.spies == nullptr) return;
  const std::string setting = platform::EnvironmentValue(kit.environment, spy::kSpyDirVariable, "");
  spy::SpyDirectory directory = spy::DoorSpyDirectory(setting.c_str(), ::geteuid());
  if (directory.path.empty()) {
    TellSysop(kit, "no spy socket for node " + std::to_string(kit.session.NodeNumber) + ": " +
                       directory.problem);
    return;
  }
  // Both callbacks keep a reference to the kit and can run after this function has returned, so
  // the kit must outlive the listening. A captured copy would freeze the listing at start-up.
  spy::ListenResult result = kit.spies->spies().Listen(
      spy::SocketPath(directory.path, kit.session.NodeNumber), [&kit] { return Describe(kit); },
      [&kit](const std::string& line) {
        TellSysop(kit, line);
        ::syslog(LOG_AUTHPRIV | LOG_WARNING, "%s", line.c_str());
      });
  if (result.outcome == spy::ListenOutcome::kNodeTaken) {
    TellSysop(kit, "node " + std::to_string(kit.session.NodeNumber) +
                       " already has a session: this one runs without a spy socket (" +
                       result.message + ")");
  } else if (result.outcome == spy::ListenOutcome::kFailed) {
    TellSysop(kit, "no spy socket for node " + std::to_string(kit.session.NodeNumber) + ": " +
                       result.message);
  }
}

bool KeyFromSpy(const Kit& kit) { return kit.spies != nullptr && kit.spies->LastKeyFromSpy(); }

void TellSpy(Kit& kit, std::string_view text) {
  if (kit.spies != nullptr) kit.spies->TellLastSpy(text);
}

EndWhenNoSysop::EndWhenNoSysop(Kit& kit) : kit_(kit) {
  if (kit_.spies != nullptr) kit_.spies->EndWhenAlone(true);
}

// kit_.spies is read afresh here: were it changed during the guard's life, the switch-off would
// miss the side that was switched on.
EndWhenNoSysop::~EndWhenNoSysop() {
  if (kit_.spies != nullptr) kit_.spies->EndWhenAlone(false);
}

}  // namespace kavrin
