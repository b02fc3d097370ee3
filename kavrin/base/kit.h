// The kit object: one per run of the door. It owns the session record and holds the platform
// services that every kit operation works through (clock, local screen and its console, the
// sysop's terminal and keyboard, the caller's line, the exit-code cell of started programs),
// so tests build it with fakes. Beyond routing output and waiting it has no behaviour.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavrin/base/session.h"
#include "kavrin/comm/child_exit.h"
#include "kavrin/comm/comm.h"
#include "platform/ansi_console.h"
#include "platform/clock.h"
#include "platform/console_terminal.h"
#include "platform/environment.h"
#include "platform/exit_code.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace kavrin {

namespace spy {
class SysopSide;
}

// Thrown by the ends that never return (DoorEnd, ErrorTrap, the start-up failures): it
// unwinds to main, so destructors close files and restore the terminal, and main exits
// with this code.
struct ProgramEnd {
  int exitCode = platform::kExitSuccess;
};

// What ended the session, for a program that tells its author why (the public interface):
// set by the kit just before the end it starts; an end the door calls itself stays kDoor.
enum class EndCause : int8_t { kDoor, kSysop, kTimeUp, kInactivity, kCarrierLost };

// The sysop's monitor when there is none: nothing is drawn, nothing is handed over.
class HeadlessTerminal : public platform::Terminal {
 public:
  bool Present() const override { return false; }
  void Draw(platform::Screen& screen) override { screen.ClearChanges(); }
  void HandOver() override {}
  void TakeBack(platform::Screen&) override {}
  int Descriptor() const override { return -1; }
};

// The services a kit works through, each owned by the program (or the test) and named where
// the kit is made: Kit kit({.clock = clock, .screen = screen, ...}).
struct KitServices {
  platform::Clock& clock;
  platform::Screen& screen;        // the local screen
  platform::AnsiConsole& console;  // the local screen's ANSI interpreter
  platform::Terminal& terminal;    // the sysop's terminal
  platform::Keyboard& keyboard;    // the sysop's keys
  comm::Comm& comm;                // the caller's line
  comm::ChildExit& child;          // the exit-code cell of started programs
};

class Kit {
 public:
  explicit Kit(const KitServices& services)
      : clock(services.clock),
        screen(services.screen),
        console(services.console),
        terminal(services.terminal),
        keyboard(services.keyboard),
        comm(services.comm),
        child(services.child) {
    comm.WatchSends(
        clock, [this] { WhileSendWaits(); }, [this] { return KeysDescriptor(); });
  }
  ~Kit() { comm.UnwatchSends(); }
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  Session session;
  // The command line as DoorStart took it (upper-cased); DoorEnd tests it for "LOCAL".
  std::string CommandLine;
  // The configuration file as DoorStart read it: its path, resolved, and its bytes, for a
  // program that reads items of its own from it. Both empty when DoorStart read none (LOCAL).
  std::string ConfigurationPath;
  std::string ConfigurationText;
  // The caller's character set as KAVRIN_CALLER_CHARSET fixed it at the start; unset (auto),
  // DetectAnsi asks the caller's terminal.
  std::optional<comm::CallerCharset> CallerCharsetSetting;
  // What the BBS's socket carries, as KAVRIN_SOCKET said at the start (DOOR32.SYS lines).
  comm::SocketSpeaks SocketSetting = comm::SocketSpeaks::kTelnet;
  // Why the session ends, once an end of the kit's own has begun.
  EndCause endCause = EndCause::kDoor;

  platform::Clock& clock;
  platform::Screen& screen;
  platform::AnsiConsole& console;
  platform::Terminal& terminal;
  platform::Keyboard& keyboard;
  comm::Comm& comm;
  comm::ChildExit& child;
  // The environment the program was started with, as main hands it in: start-up, the path
  // resolver and the drop files read it here. Empty (no variable set) unless it is set.
  platform::Environment environment;
  // The console and the spies as one (kavrin/spy), when the program has spies: then it is
  // also `terminal` and `keyboard`. Null in a program or test without them.
  spy::SysopSide* spies = nullptr;

  // CommSendString: the bytes to the caller; a carrier lost meanwhile is answered at once.
  // While the session ends (see QueuedSends) the bytes are only queued.
  void SendToCaller(std::string_view bytes) {
    if (queueing_) {
      comm.CommQueueString(bytes);
    } else {
      comm.CommSendString(bytes);
    }
    AnswerCarrierEvent();
  }
  // Sends what was queued, waiting while the caller takes bytes: given up once the line has
  // taken none for comm::kSendStallSeconds.
  void FinishSending() { comm.CommFinishSending(); }

  // For its lifetime the session is ending: texts for the caller are queued instead of waited
  // for one by one, and no watchdog runs while they go, so the local screens show the whole
  // end at once and the caller's last texts wait under one bound (FinishSending).
  class QueuedSends {
   public:
    explicit QueuedSends(Kit& kit) : kit_(kit), was_(kit.queueing_) { kit.queueing_ = true; }
    ~QueuedSends() { kit_.queueing_ = was_; }
    QueuedSends(const QueuedSends&) = delete;
    QueuedSends& operator=(const QueuedSends&) = delete;

   private:
    Kit& kit_;
    bool was_;
  };
  // Runs CarrierLost when the line raised the CarrierEvent: the kit's next safe step.
  void AnswerCarrierEvent() {
    if (comm.carrierEvent().Take() && OnCarrierLost) OnCarrierLost();
  }

  // Set by the program: told the descriptor of a caller's line the kit has just opened, so
  // that the sysop's terminal is never the caller's line (DOOR32.SYS may name it).
  std::function<void(int lineFd)> OnCallerLine;
  // Set by the kit core: CarrierLost, which ends the session.
  std::function<void()> OnCarrierLost;
  // Set by the kit core: the time checks while a send waits for the caller to take bytes,
  // which may end the session (a caller who stops reading still runs out of time).
  std::function<void()> OnSendWait;
  // Set by the kit core once the drop file is read: writes it back as DoorEnd does. The error
  // trap runs it, so a run-time failure after a good transfer still hands the BBS the caller's
  // time and download; DoorEnd clears it before its own write, so that a failure of that very
  // write is not tried again.
  std::function<void()> WriteBackOnError;
  // Set by the kit core: the sysop-key handling for one local key; true ends the DoorInput
  // that received it (Esc in a chat).
  std::function<bool(int key)> OnSysopKey;
  // The local copy: the bytes through the local console's ANSI interpreter into the screen.
  void WriteLocal(std::string_view bytes) { console.Write(bytes); }
  // Shows the local screen's changes on the sysop's terminal.
  void Refresh() { terminal.Draw(screen); }

  // Sleeps until the line or the keyboard may have something, or `timeoutMs` passes: poll()
  // on their descriptors, or the clock's own wait when there is nothing to poll. The screen
  // is drawn first, so the sysop sees everything before the door waits. `justLooked`: the
  // caller has just found no key on either side (a prompt's pass), so neither is looked at
  // again before the poll, which watches both.
  void WaitForInput(int timeoutMs, bool justLooked = false);
  // Sleeps until the line may have bytes (or lost its carrier), or `timeoutMs` passes; a key
  // waiting on the keyboard is left for later and does not end the wait.
  void WaitForLine(int timeoutMs);

  // Waits up to `milliseconds` for a local key; true (the key used up) when one came.
  bool WaitForLocalKey(int milliseconds);

  // The sysop's keys as a prompt reads them: first those a waiting send held back for it, then
  // the keyboard's. LocalKeyReady never waits; ReadLocalKey gives 0 when none waits.
  bool LocalKeyReady() { return !heldKeys_.empty() || keyboard.KeyReady(); }
  int ReadLocalKey();

  // What one look at both sides found (LookAtBothSides).
  struct BothSides {
    int16_t callerByte = 0;  // the caller's next byte; 0 when none came (or none was read)
    bool localKey = false;   // a local key waits: ReadLocalKey gives it
  };
  // The caller's next byte (when `caller`, else none is read) and LocalKeyReady, never waiting:
  // the line's look also watches the keyboard's descriptor, so that one poll() tells of both
  // sides (a long output tests them before each of its blocks).
  BothSides LookAtBothSides(bool caller);

 private:
  // Waits on the line and keyboardFd (-1: none), or lets time pass when neither can be polled.
  void Wait(int keyboardFd, int timeoutMs, bool lineJustRead = false);
  // At each second a send waits: the sysop sees the screen, then OnSendWait runs, with the
  // texts of an end it starts queued.
  void WhileSendWaits();
  // While a send waits, the sysop's keys act as at a prompt: a function key at once, through
  // OnSysopKey (F8 throws out a caller who takes nothing, F10 starts a chat); a typed key is
  // held for the next prompt. A send that waits inside such a key's action reads no keys: the
  // action reads its own.
  void TakeSysopKeys();
  // The descriptor a waiting send also wakes for: the keyboard's, until the held keys are full.
  int KeysDescriptor() const;

  // The most typed keys held back for the next prompt; more stay unread on the keyboard.
  static constexpr size_t kMostHeldKeys = 256;

  bool queueing_ = false;
  bool inSysopKey_ = false;
  std::deque<int> heldKeys_;
};

// The descriptors that carry the caller and nothing else: the open line's (the socket of a
// socket session, the device of a direct one), and standard input and output under /FD or a
// DOOR32.SYS handle of -1. A log that is standard output and standard error at once in any
// other session is the sysop's.
std::vector<int> CallersDescriptors(const Kit& kit);
// True when standard error is one of them: nothing meant for the sysop may go there.
bool StandardErrorIsCallers(const Kit& kit);

// A line for the sysop on standard error, where the BBS logs what its doors say; left out when
// standard error is the caller's line, so nothing meant for the sysop reaches the caller.
void TellSysop(const Kit& kit, std::string_view text);

}  // namespace kavrin
