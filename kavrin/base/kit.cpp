/*
 * Lets the kit wait on the sysop's keyboard and the caller's line together, and keeps the sysop
 * served while a send is blocked. Prompts sleep through Wait; a blocked send calls WhileSendWaits,
 * which draws the screen, runs the time checks and takes keys, holding typed ones in heldKeys_.
 * ReadLocalKey gives held keys before newer ones, so typing order is kept. The functions at the
 * end find the caller's descriptors, so that sysop notices stay off them.
 */
#include "kavrin/base/kit.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/sysop_notice.h"

namespace kavrin {

void Kit::WaitForInput(int timeoutMs, bool justLooked) {
  Refresh();
  if (!justLooked && LocalKeyReady()) return;
  // A negative value sets no limit; otherwise the shorter wait wins: 500 asked with 20 from the
  // keyboard waits 20.
  int settle = keyboard.PollTimeoutMs();
  if (settle >= 0) timeoutMs = std::min(timeoutMs, settle);
  Wait(keyboard.PollDescriptor(), timeoutMs, justLooked);
}

void Kit::WaitForLine(int timeoutMs) { Wait(-1, timeoutMs); }

void Kit::WhileSendWaits() {
  Refresh();
  if (queueing_) return;
  if (OnSendWait) {
    QueuedSends ending(*this);
    OnSendWait();
  }
  TakeSysopKeys();
}

void Kit::TakeSysopKeys() {
  if (!OnSysopKey || inSysopKey_) return;
  while (heldKeys_.size() < kMostHeldKeys && keyboard.KeyReady()) {
    const int key = keyboard.ReadKey();
    if (key == 0) return;
    if (key < 0x100) {  // text, Enter, Backspace, Esc: the next prompt's
      heldKeys_.push_back(key);
      continue;
    }
    inSysopKey_ = true;
    // Clears the flag even when OnSysopKey ends the session by throwing; left set, it would stop
    // later sends from taking keys.
    struct Done {
      bool& inKey;
      ~Done() { inKey = false; }
    } done{inSysopKey_};
    OnSysopKey(key);
  }
}

int Kit::KeysDescriptor() const {
  // With the held keys full, unread ones would keep the descriptor readable and wake the send
  // again and again.
  if (!OnSysopKey || inSysopKey_ || heldKeys_.size() >= kMostHeldKeys) return -1;
  return keyboard.PollDescriptor();
}

int Kit::ReadLocalKey() {
  if (heldKeys_.empty()) return keyboard.KeyReady() ? keyboard.ReadKey() : 0;
  const int key = heldKeys_.front();
  heldKeys_.pop_front();
  return key;
}

Kit::BothSides Kit::LookAtBothSides(bool caller) {
  BothSides found;
  comm::AlsoWatched keys{.fd = heldKeys_.empty() ? keyboard.PollDescriptor() : -1};
  if (caller) found.callerByte = comm.CommReadChar(keys);
  if (!heldKeys_.empty()) {
    found.localKey = true;
  } else {
    // `seen` is false when the line's look did not poll the keyboard, as when `caller` is false;
    // then the keyboard is asked directly.
    found.localKey = keys.seen ? keyboard.KeyReadyPolled(keys.readable) : keyboard.KeyReady();
  }
  return found;
}

void Kit::Wait(int keyboardFd, int timeoutMs, bool lineJustRead) {
  bool linePollable = comm.IsOpen() && (comm.WaitDescriptor() >= 0 || comm.CommCarrierLost());
  if (linePollable || keyboardFd >= 0) {
    comm.WaitForInput(keyboardFd, timeoutMs, lineJustRead);
    return;
  }
  // Nothing to poll (a headless local session, or fakes): only time can pass.
  if (timeoutMs > 0) clock.Sleep(std::chrono::milliseconds(timeoutMs));
}

bool Kit::WaitForLocalKey(int milliseconds) {
  const platform::WallTime start = clock.Now();
  for (;;) {
    if (LocalKeyReady()) {
      ReadLocalKey();
      return true;
    }
    // Counted from the start, because WaitForInput may return early without a key.
    long left = milliseconds - platform::MillisecondsBetween(start, clock.Now());
    if (left <= 0) return false;
    WaitForInput(static_cast<int>(left));
  }
}

std::vector<int> CallersDescriptors(const Kit& kit) {
  std::vector<int> fds;
  // Under /FD (or DOOR32.SYS's handle -1) they are the caller's also before the line is open
  // and after it is closed.
  if (kit.session.UseFossil != 0) fds = {STDIN_FILENO, STDOUT_FILENO};
  for (int fd : {kit.comm.WaitDescriptor(), kit.comm.SendDescriptor()}) {
    if (fd >= 0) fds.push_back(fd);
  }
  return fds;
}

bool StandardErrorIsCallers(const Kit& kit) {
  for (int fd : CallersDescriptors(kit)) {
    // Compares open files, since descriptor numbers differ even when both lead to the same one.
    if (platform::SameOpenFile(STDERR_FILENO, fd)) return true;
  }
  return false;
}

void TellSysop(const Kit& kit, std::string_view text) {
  platform::TellSysop(text, CallersDescriptors(kit));
}

}  // namespace kavrin
