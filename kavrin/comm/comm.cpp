/*
 * Opens a line from the provider, wraps it in the caller's character set, and reads, sends and
 * waits on it while watching for loss of carrier. Carrier looks go through Lost, which also pushes
 * out waiting bytes and turns a send stall into a lasting loss. The stall is timed by lastTaken_
 * and unsentTimed_, shared by the sending, waiting and looking paths. CommCharReady and the send
 * calls raise the carrier event on a loss, while CommCarrierLost and WaitForInput only return it.
 * A port can be open with no line behind it, so open_ and line_ are tested separately.
 */
#include "kavrin/comm/comm.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "kavrin/comm/hangup_signal.h"

namespace kavrin::comm {

int16_t Comm::CommOpen(int16_t port, const CommOpenOptions& options) {
  CommClose();
  // CommClose leaves the stall state alone, so it is cleared here; a stall of the previous line
  // would otherwise make Lost report the new one as gone.
  stalled_ = false;
  unsentTimed_ = false;
  WatchHangupSignals();
  const LineSettings settings{.port = port,
                              .wordLength = options.wordLength,
                              .parity = options.parity,
                              .speed = options.speed,
                              .flowControl = options.flowControl};
  openError_.clear();
  if (options.fossil) {
    // Unlike a direct open, a failure here leaves open_ false, so CommCarrierLost gives 0 and the
    // caller must go by the returned word.
    line_ = InCallerCharset(lines_.OpenFossil(settings, openError_));
    open_ = line_ != nullptr;
    return open_ ? FossilSignature : int16_t{0};
  }
  // The door checks nothing after a direct open: a port that cannot be opened is an open
  // port without carrier, so the session ends through the carrier-loss path.
  line_ = InCallerCharset(lines_.OpenDirect(settings, openError_));
  open_ = true;
  return 0;
}

void Comm::CommOpenInherited(int fd, SocketSpeaks speaks) {
  CommClose();
  stalled_ = false;
  unsentTimed_ = false;
  WatchHangupSignals();
  openError_.clear();
  line_ = InCallerCharset(lines_.OpenInherited(fd, speaks, LineSettings{}, openError_));
  open_ = true;
}

std::unique_ptr<Line> Comm::InCallerCharset(std::unique_ptr<Line> line) {
  // A failed open stays null and is not wrapped, so that the tests of line_ still see it.
  if (!line) return line;
  auto keys = std::make_unique<CallerCharsetLine>(std::move(line), charset_, clock_);
  // A second, non-owning pointer to the object line_ is about to own; CommClose clears both
  // together.
  keys_ = keys.get();
  return keys;
}

std::optional<CursorPosition> Comm::TakeCursorReport() {
  if (!line_ || keys_ == nullptr) return std::nullopt;
  return keys_->TakeCursorReport();
}

void Comm::CommClose() {
  if (!open_) return;
  if (line_) line_->Close();
  line_.reset();
  keys_ = nullptr;
  open_ = false;
}

void Comm::CommFlushInput() {
  if (line_) line_->FlushInput();
}

bool Comm::Lost() {
  // Done first because it also sends what waits, so each carrier look moves output on. Once set,
  // stalled_ holds until the next open, even if the line takes bytes again.
  if (line_ && UnsentStalled()) stalled_ = true;
  return HangupSignalled() || stalled_ || !line_ || line_->CarrierLost();
}

void Comm::TakenNow() {
  lastTaken_ = clock_->Now();
  unsentTimed_ = true;
}

bool Comm::UnsentStalled() {
  // With nothing waiting the timing is dropped, so idle time does not count. Otherwise a byte
  // taken, or the first look at a new wait, restarts it. The limit is 60 * 1000 = 60000 ms: 59999
  // is still alive, 60000 is a stall.
  if (line_->Unsent() == 0) {
    unsentTimed_ = false;
    return false;
  }
  if (line_->SendUnsent() > 0 || !unsentTimed_) {
    TakenNow();
    return false;
  }
  return platform::MillisecondsBetween(lastTaken_, clock_->Now()) >= kSendStallSeconds * 1000L;
}

int16_t Comm::CommCharReady() {
  if (!open_) return 0;
  if (Lost()) {
    carrierEvent_.Raise();
    return 0;
  }
  return line_->Poll() > 0 ? 1 : 0;
}

int16_t Comm::CommReadChar() {
  AlsoWatched none;
  return CommReadChar(none);
}

int16_t Comm::CommReadChar(AlsoWatched& also) {
  also.seen = false;
  if (!line_) return 0;
  // Brings in what has arrived, so CommCharReady need not be called first. A negative ReadByte
  // becomes 0, so a caller who must tell a received zero byte from no byte asks CommCharReady
  // beforehand.
  line_->PollWatching(also);
  int byte = line_->ReadByte();
  return static_cast<int16_t>(byte < 0 ? 0 : byte);
}

int16_t Comm::CommCarrierLost() {
  if (!open_) return 0;
  return Lost() ? 1 : 0;
}

void Comm::CommSendString(std::string_view text) {
  CommQueueString(text);
  CommFinishSending();
}

void Comm::CommQueueString(std::string_view text) {
  if (!open_ || text.empty()) return;
  if (Lost()) {
    carrierEvent_.Raise();
    return;
  }
  if (line_->Unsent() == 0) unsentTimed_ = false;
  // What would wait if the line took nothing. With 2 bytes waiting and 5 added this is 7: 4 left
  // afterwards means some were taken and the time restarts, while 7 left keeps the older time, so
  // queueing more text does not put off the stall.
  const size_t before = line_->Unsent() + text.size();
  if (!line_->Send(text)) {
    line_->DropUnsent();
    carrierEvent_.Raise();
    return;
  }
  // The clock is asked only while bytes wait: a send the line takes whole costs no look at it.
  if (line_->Unsent() > 0 && (!unsentTimed_ || line_->Unsent() < before)) TakenNow();
}

void Comm::CommFinishSending() {
  constexpr long kStallMs = kSendStallSeconds * 1000L;
  // No second of the day is -1, so the watch runs on the first round.
  int watchedSecond = -1;
  bool woken = false;
  while (open_ && line_ && line_->Unsent() > 0) {
    if (!unsentTimed_) TakenNow();  // bytes the line queued itself (telnet's answers)
    const platform::WallTime now = clock_->Now();
    const long waited = platform::MillisecondsBetween(lastTaken_, now);
    // Set before Lost tries to send again, so that reaching the limit is final even if the line
    // would take bytes at this very moment.
    if (waited >= kStallMs) stalled_ = true;
    if (Lost()) {
      line_->DropUnsent();
      carrierEvent_.Raise();
      return;
    }
    if (whileWaiting_ && (woken || platform::SecondsOfDay(now) != watchedSecond)) {
      watchedSecond = platform::SecondsOfDay(now);
      woken = false;
      whileWaiting_();
      continue;  // the watch may have closed the line, and time has passed
    }
    // Sleeps to the end of the current second, for the watch, or to the stall limit if that is
    // nearer: at 250 ms past the second with 500 ms left to the limit, it is 500 and not 750.
    woken =
        WaitForRoom(static_cast<int>(std::min<long>(1000 - now.millisecond, kStallMs - waited)));
    if (line_->SendUnsent() > 0) TakenNow();
  }
}

bool Comm::WaitForRoom(int timeoutMs) {
  // At least 1 ms, so the sending loop cannot spin without time passing, and a negative value
  // cannot make poll wait without limit.
  if (timeoutMs < 1) timeoutMs = 1;
  int fd = line_->SendDescriptor();
  if (fd < 0) {
    clock_->Sleep(std::chrono::milliseconds(timeoutMs));
    return false;
  }
  pollfd watch[2] = {{fd, POLLOUT, 0}, {wakeDescriptor_ ? wakeDescriptor_() : -1, POLLIN, 0}};
  // Room, a hang-up, a signal or the time: all looked at again.
  if (::poll(watch, watch[1].fd >= 0 ? 2 : 1, timeoutMs) <= 0) return false;
  return watch[1].fd >= 0 && watch[1].revents != 0;
}

void Comm::WatchSends(platform::Clock& clock, std::function<void()> whileWaiting,
                      std::function<int()> wakeDescriptor) {
  // Only the address is kept, so the clock must live until UnwatchSends puts the machine's clock
  // back or another is set.
  clock_ = &clock;
  whileWaiting_ = std::move(whileWaiting);
  wakeDescriptor_ = std::move(wakeDescriptor);
}

void Comm::UnwatchSends() {
  clock_ = &machineClock_;
  whileWaiting_ = nullptr;
  wakeDescriptor_ = nullptr;
}

InputReady Comm::WaitForInput(int keyboardFd, int timeoutMs, bool lineJustRead) {
  InputReady ready;
  // Lost comes before Poll because it is true for an open port without a line, where Poll would go
  // through a null pointer. A cursor report already taken in is asked for separately, since poll
  // on the descriptor cannot see it.
  if (open_ && ((!lineJustRead && (Lost() || line_->Poll() > 0)) ||
                (keys_ != nullptr && keys_->CursorReportWaiting()))) {
    ready.line = true;
    return ready;
  }
  pollfd watch[3];
  nfds_t count = 0;
  // A line holding its reading is waited on for room for what it owes; the bytes then go
  // out here, and the next Poll reads on.
  int lineFd = line_ && !line_->ReadingHeld() ? line_->WaitDescriptor() : -1;
  int sendFd = line_ && line_->Unsent() > 0 ? line_->SendDescriptor() : -1;
  if (lineFd >= 0) watch[count++] = {lineFd, POLLIN, 0};
  if (keyboardFd >= 0) watch[count++] = {keyboardFd, POLLIN, 0};
  if (sendFd >= 0) watch[count++] = {sendFd, POLLOUT, 0};
  if (::poll(watch, count, timeoutMs) <= 0) return ready;  // time up, or a signal
  for (nfds_t i = 0; i < count; ++i) {
    if (watch[i].revents == 0) continue;
    // Told apart by the event and not by the descriptor, as a line may send and receive on the
    // same one.
    if (watch[i].events == POLLOUT) {
      if (line_->SendUnsent() > 0) TakenNow();
      ready.line = true;
      continue;
    }
    if (watch[i].fd == lineFd) ready.line = true;
    if (watch[i].fd == keyboardFd) ready.keyboard = true;
  }
  return ready;
}

LineDescriptors Comm::HandOverLine() {
  if (!line_) return {};
  return line_->HandOver();
}

void Comm::TakeBackLine() {
  if (line_) line_->TakeBack();
}

}  // namespace kavrin::comm
