// The session behind a public kavrin::Door: the kit and, for a real door, the platform services
// it runs on. Kavrin's own programs reach it through Door::impl() for what the public interface
// does not offer; tests build it on a kit of fakes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kavrin/base/kit.h"
#include "kavrin/core/door_start.h"
#include "kavrin/door.h"
#include "platform/environment.h"

namespace kavrin {

struct RealServices;

struct Door::Impl {
  // A session on a kit someone else owns (tests, or a program with services of its own).
  explicit Impl(Kit& kitOnFakes);
  // A session on the real services: the console, the spies, the caller's line.
  Impl(bool callerOnStandardIo, const platform::Environment& environment);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The public door on this session (Door's constructor is its own).
  static Door Wrap(std::unique_ptr<Impl> impl) { return Door(std::move(impl)); }

  // DoorStart and the terminal check, from the command line as the kit reads it. A program
  // with settings of its own reads them in `beforeTerminalCheck`, once the drop file is read
  // and the line open; false from it leaves the session started but unchecked, for the
  // program to end its own way.
  Status Start(const DoorInfo& door, const DoorCommandLine& commandLine,
               const std::function<bool()>& beforeTerminalCheck = {});

  // Runs `body` under the kit's error trap; an end of the session on the way (the kit's or
  // the door's, or a run-time error) is taken as the session's end, with its reason.
  template <typename Body>
  Status Run(Body&& body) {
    if (reason != EndReason::kRunning || !RunTrapped(body)) return Ended();
    return {};
  }
  Error Ended() const;
  // The program ends the session its own way, without DoorEnd (a start it refuses): the
  // door's destructor then leaves the drop file and the line as they are.
  void LeaveWithoutEnd() { reason = EndReason::kStartFailed; }

  std::unique_ptr<RealServices> services;
  Kit& kit;
  EndReason reason = EndReason::kRunning;
  int exitCode = 0;
  bool starting = false;
  bool endingByDoor = false;

 private:
  // True when `body` returned; false when the session ended on the way.
  bool RunTrapped(const std::function<void()>& body);
};

}  // namespace kavrin
