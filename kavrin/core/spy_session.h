// The kit core's part in the sysop's spy: the node's spy socket opened once the session knows
// its node, what a listing is told of the session, a key that needs the console answered on
// the spy that sent it, and a chat ended when no sysop is left to end it. The socket, its
// frames and the merging of keys are kavrin/spy's.
#pragma once

#include <string_view>

#include "kavrin/base/kit.h"

namespace kavrin {

// The note a spy gets for F5: the shell runs on the node's own console only.
inline constexpr std::string_view kShellNotOverSpy =
    "F5: the shell needs the node's own console; it is not available over a spy";

// Listens on node<N>.sock in the spy directory (KAVRIN_SPY_DIR of the kit's environment, else
// the fixed places of spy_place.h). When the node's socket is another door's, or there is none
// to be had, the sysop is told on standard error and the session runs on without one. Nothing
// happens without kit.spies.
void OpenSpySocket(Kit& kit);

// True when the key just read came from a spy, not from the console.
bool KeyFromSpy(const Kit& kit);
// A note on the screen of the spy that typed the key just read.
void TellSpy(Kit& kit, std::string_view text);

// For as long as it lives (a chat), the last sysop key source going (console and spies) is
// read as an Esc.
class EndWhenNoSysop {
 public:
  explicit EndWhenNoSysop(Kit& kit);
  ~EndWhenNoSysop();
  EndWhenNoSysop(const EndWhenNoSysop&) = delete;
  EndWhenNoSysop& operator=(const EndWhenNoSysop&) = delete;

 private:
  Kit& kit_;
};

}  // namespace kavrin
