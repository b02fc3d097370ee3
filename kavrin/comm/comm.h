// The door's serial communications kit: the Comm operations the kit and the door use, over a
// line from a LineProvider (direct mode or FOSSIL mode) in the caller's character set, and the
// CarrierEvent they raise. Received bytes are buffered by the line; answering the event
// (CarrierLost) is the core's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kavrin/comm/caller_charset.h"
#include "kavrin/comm/carrier_event.h"
#include "kavrin/comm/line.h"
#include "platform/clock.h"

namespace kavrin::comm {

// FOSSIL drivers answer their initialisation with this word.
constexpr int16_t FossilSignature = 0x1954;

// Flow control both ways: XON/XOFF and RTS/CTS.
inline constexpr int16_t kFlowXonXoffAndRtsCts = 3;

// A caller whose line takes no byte for this long while bytes wait for it is lost: its
// program has stopped reading, and the node must not wait for it for ever.
inline constexpr int kSendStallSeconds = 60;

// CommOpen's settings after the status word. What a call leaves out is the door's own way of
// opening: word length, parity and speed 0 (the line stays as the BBS set it up), flow
// control both ways, direct mode.
struct CommOpenOptions {
  int16_t wordLength = 0;
  int16_t parity = 0;
  int32_t speed = 0;
  int16_t flowControl = kFlowXonXoffAndRtsCts;
  bool fossil = false;
};

// What WaitForInput found.
struct InputReady {
  bool line = false;      // bytes wait on the line, or it needs attention (carrier gone)
  bool keyboard = false;  // the keyboard descriptor is readable
};

class Comm {
 public:
  explicit Comm(LineProvider& lines) : lines_(lines) {}
  ~Comm() { CommClose(); }
  Comm(const Comm&) = delete;
  Comm& operator=(const Comm&) = delete;

  // Opens the port, closing one still open first, and returns the status word. Direct mode
  // (fossil 0): 0 (the system's interrupt line goes in and is read by nobody); a device that
  // cannot be opened counts as an open port without carrier (see OpenError). FOSSIL mode
  // (fossil nonzero): FossilSignature when standard input and output are usable, else 0, and
  // no port is open. From the first call on, SIGHUP and SIGTERM count as loss of carrier.
  int16_t CommOpen(int16_t port, const CommOpenOptions& options = {});
  // Opens the descriptor the BBS named for the caller (DOOR32.SYS), closing a port still open
  // first. A descriptor that cannot be used counts as an open port without carrier (see
  // OpenError), as in direct mode. SIGHUP and SIGTERM count as loss of carrier from now on.
  void CommOpenInherited(int fd, SocketSpeaks speaks);
  // Releases the port without hanging up; nothing happens when no port is open.
  void CommClose();
  // Discards received bytes not yet read.
  void CommFlushInput();
  // 1 when a received byte waits, else 0; when the carrier is gone raises CarrierEvent and
  // gives 0.
  int16_t CommCharReady();
  // The next received byte 0..255; 0 at once when none waits.
  int16_t CommReadChar();
  // The same, the line's look also watching also.fd (see Line::PollWatching).
  int16_t CommReadChar(AlsoWatched& also);
  // Nonzero when the carrier is gone (DCD low, hang-up, SIGHUP or SIGTERM); 0 when it is
  // there or no port is open.
  int16_t CommCarrierLost();
  // Sends the bytes in order, waiting while the other side takes no more (see WatchSends).
  // When the carrier drops, or the line takes no byte for kSendStallSeconds, it stops, drops
  // what is unsent and raises CarrierEvent; such a stalled line counts as a lost carrier from
  // then on. Nothing is sent when no port is open.
  void CommSendString(std::string_view text);
  // Takes the bytes and sends what the line takes now, without waiting; CommFinishSending
  // sends the rest.
  void CommQueueString(std::string_view text);
  // Waits until every byte taken is sent, on the terms of CommSendString.
  void CommFinishSending();

  // The clock a waiting send is measured on, and what runs while it waits, at most once a
  // second (the kit's time checks; it may end the program by throwing). Until it is set: the
  // machine's clock and nothing.
  // `wakeDescriptor` (when given) names a descriptor that, readable, runs the watch at once (the
  // sysop's keyboard); -1 for none at the moment.
  void WatchSends(platform::Clock& clock, std::function<void()> whileWaiting,
                  std::function<int()> wakeDescriptor = nullptr);
  void UnwatchSends();

  CarrierEvent& carrierEvent() { return carrierEvent_; }

  // The caller's character set for every text sent and received from now on, also on a port
  // opened again later; code page 437 until set.
  void SetCallerCharset(CallerCharset charset) { charset_ = charset; }
  CallerCharset callerCharset() const { return charset_; }

  bool IsOpen() const { return open_; }
  // The descriptor WaitForInput polls for the line; -1 when there is none to poll.
  int WaitDescriptor() const { return line_ ? line_->WaitDescriptor() : -1; }
  // The descriptor the line sends on; -1 when there is none.
  int SendDescriptor() const { return line_ ? line_->SendDescriptor() : -1; }
  // Why the last direct-mode open, FOSSIL hand-over or inherited descriptor failed, for the
  // sysop; "" when it did not.
  const std::string& OpenError() const { return openError_; }

  // Sleeps until the line has bytes (or lost its carrier), keyboardFd (-1: none) is
  // readable, a signal arrives, or timeoutMs (-1: no limit) passes. `lineJustRead`: the caller
  // has just read the line to its end (CommReadChar gave 0) and asked for its carrier, so it is
  // not looked at again before the poll (a line that went meanwhile ends the poll at once).
  InputReady WaitForInput(int keyboardFd, int timeoutMs, bool lineJustRead = false);

  // Cursor-position answers never reach CommReadChar, whenever they come. While the kit waits
  // for one (ExpectCursorReport on), the last is kept for TakeCursorReport (once) and counts as
  // input for WaitForInput; otherwise it is dropped.
  void ExpectCursorReport(bool on) {
    if (keys_ != nullptr) keys_->ExpectCursorReport(on);
  }
  std::optional<CursorPosition> TakeCursorReport();
  // True while the caller's last bytes begin such an answer (ESC [ and on).
  bool CursorReportBegun() { return keys_ != nullptr && keys_->CursorReportBegun(); }
  // How many bytes the caller has sent on the open line, keys or not (0: no line).
  uint64_t BytesReceived() { return keys_ != nullptr ? keys_->BytesReceived() : 0; }

  // Lends the line to a program the door runs on it, and takes it back afterwards. HandOver
  // gives {-1, -1} when no line is open.
  LineDescriptors HandOverLine();
  void TakeBackLine();

 private:
  bool Lost();
  // Sends what the line still holds (the door's bytes or telnet's answers owed) as far as it
  // takes them now; true when it has taken none of them for kSendStallSeconds.
  bool UnsentStalled();
  // The line took bytes (or bytes began to wait) now.
  void TakenNow();
  // Sleeps until the line may take bytes again, a signal arrives or timeoutMs passes; true when
  // the wake descriptor became readable.
  bool WaitForRoom(int timeoutMs);
  // Every line opened passes the caller's character set.
  std::unique_ptr<Line> InCallerCharset(std::unique_ptr<Line> line);

  LineProvider& lines_;
  CallerCharset charset_ = CallerCharset::kCp437;  // before line_, which reads it
  std::unique_ptr<Line> line_;
  CallerCharsetLine* keys_ = nullptr;  // line_ itself, as the caller's keys are read
  bool open_ = false;
  std::string openError_;
  CarrierEvent carrierEvent_;
  bool stalled_ = false;  // the line took nothing for kSendStallSeconds: a lost carrier
  platform::SystemClock machineClock_;
  platform::Clock* clock_ = &machineClock_;
  std::function<void()> whileWaiting_;
  std::function<int()> wakeDescriptor_;
  platform::WallTime lastTaken_{};  // when the line last took a byte, or bytes began to wait
  bool unsentTimed_ = false;        // lastTaken_ is of the bytes waiting now
};

}  // namespace kavrin::comm
