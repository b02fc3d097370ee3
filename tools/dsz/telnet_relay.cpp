#include "tools/dsz/telnet_relay.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/system_calls.h"

namespace dsz {

namespace {

// One read's worth, and the bound of each buffer: a side is read only while less than this
// waits for the other side, and never for more than the room left below it (answers to the
// caller's requests are no longer than the requests, and 0xFF doubled at most twice as long).
// A caller who floods requests and reads nothing is read no further: its sends stop, and the
// bytes held for it stay under 64 KB (twice that if the sender wrote nothing but 0xFF).
constexpr size_t kChunk = size_t{64} * 1024;
// The caller's socket may be in blocking mode, so each send asks not to wait; MSG_NOSIGNAL makes a
// vanished peer an EPIPE here, not a SIGPIPE.
constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;

size_t Pending(const std::string& buffer, size_t done) { return buffer.size() - done; }

// How much may be read for a buffer that holds `pending` bytes.
size_t Room(size_t pending) { return pending < kChunk ? kChunk - pending : 0; }

// Drops the bytes already written once a buffer is fully out, so it never grows.
void Compact(std::string& buffer, size_t& done) {
  if (done == buffer.size()) {
    buffer.clear();
    done = 0;
  }
}

}  // namespace

void AppendDoubled(std::string_view bytes, std::string& wire) {
  constexpr char kIac = '\xff';
  wire.reserve(wire.size() + 2 * bytes.size());
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  while (at < end) {
    const void* iac = std::memchr(at, kIac, static_cast<size_t>(end - at));
    const char* run = iac != nullptr ? static_cast<const char*>(iac) : end;
    wire.append(at, static_cast<size_t>(run - at));
    at = run;
    while (run < end && *run == kIac) ++run;
    wire.append(2 * static_cast<size_t>(run - at), kIac);
    at = run;
  }
}

TelnetRelay::TelnetRelay(int line, int sender, Line kind)
    : socket_(line), sender_(sender), telnetLine_(kind == Line::kTelnetSocket) {
  ::fcntl(sender_, F_SETFL, ::fcntl(sender_, F_GETFL) | O_NONBLOCK);
  if (!telnetLine_) {
    terminalFlags_ = ::fcntl(socket_, F_GETFL);
    if (terminalFlags_ >= 0) ::fcntl(socket_, F_SETFL, terminalFlags_ | O_NONBLOCK);
  }
}

TelnetRelay::~TelnetRelay() {
  if (terminalFlags_ >= 0) ::fcntl(socket_, F_SETFL, terminalFlags_);
}

void TelnetRelay::Prepare(pollfd& socketWatch, pollfd& senderWatch) const {
  socketWatch = {-1, 0, 0};
  senderWatch = {-1, 0, 0};
  if (stopped_) return;
  if (!callerGone_) {
    short events = 0;
    if (Pending(toSender_, toSenderDone_) < kChunk && Pending(toCaller_, toCallerDone_) < kChunk) {
      events |= POLLIN;
    }
    if (Pending(toCaller_, toCallerDone_) > 0) events |= POLLOUT;
    socketWatch = {socket_, events, 0};
  }
  short events = 0;
  if (!senderClosed_ && Pending(toCaller_, toCallerDone_) < kChunk) events |= POLLIN;
  if (Pending(toSender_, toSenderDone_) > 0) events |= POLLOUT;
  if (events != 0) senderWatch = {sender_, events, 0};
}

void TelnetRelay::Pump(short socketEvents, short senderEvents) {
  if (stopped_) return;
  if (socketEvents != 0) FromCaller();
  if (senderEvents & (POLLIN | POLLHUP | POLLERR)) FromSender();
  // Writing comes after both reads, so the codec's answers to the caller go out in the same round.
  ToCaller();
  ToSender();
}

void TelnetRelay::FromCaller() {
  const size_t room = std::min(Room(Pending(toSender_, toSenderDone_)),
                               Room(Pending(toCaller_, toCallerDone_)));
  if (callerGone_ || room == 0) return;
  char chunk[kChunk];
  ssize_t got =
      telnetLine_ ? platform::RetryEintr([&] { return ::recv(socket_, chunk, room, MSG_DONTWAIT); })
                  : platform::ReadSome(socket_, chunk, room);
  if (got > 0 && telnetLine_) {
    telnet_.Receive({chunk, static_cast<size_t>(got)}, toSender_, toCaller_);
  } else if (got > 0) {
    toSender_.append(chunk, static_cast<size_t>(got));
  } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    callerGone_ = true;
  }
}

void TelnetRelay::FromSender() {
  const size_t room = Room(Pending(toCaller_, toCallerDone_));
  if (senderClosed_ || room == 0) return;
  char chunk[kChunk];
  ssize_t got = platform::ReadSome(sender_, chunk, room);
  if (got > 0 && telnetLine_) {
    AppendDoubled({chunk, static_cast<size_t>(got)}, toCaller_);
  } else if (got > 0) {
    toCaller_.append(chunk, static_cast<size_t>(got));
  } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    senderClosed_ = true;
  }
}

void TelnetRelay::ToCaller() {
  while (!callerGone_ && Pending(toCaller_, toCallerDone_) > 0) {
    const char* data = toCaller_.data() + toCallerDone_;
    const size_t size = Pending(toCaller_, toCallerDone_);
    ssize_t put = platform::RetryEintr([&] {
      return telnetLine_ ? ::send(socket_, data, size, kSendFlags) : ::write(socket_, data, size);
    });
    if (put > 0) {
      toCallerDone_ += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    callerGone_ = true;  // EPIPE, ECONNRESET; on a terminal EIO, the line hung up
  }
  if (callerGone_) toCallerDone_ = toCaller_.size();
  Compact(toCaller_, toCallerDone_);
}

void TelnetRelay::ToSender() {
  while (Pending(toSender_, toSenderDone_) > 0) {
    ssize_t put = platform::RetryEintr([&] {
      return ::send(sender_, toSender_.data() + toSenderDone_, Pending(toSender_, toSenderDone_),
                    kSendFlags);
    });
    if (put > 0) {
      toSenderDone_ += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    toSenderDone_ = toSender_.size();  // the sender has gone: what it did not read is lost
  }
  Compact(toSender_, toSenderDone_);
}

void TelnetRelay::Finish(std::chrono::steady_clock::time_point deadline) {
  while (!stopped_ && !callerGone_ && (!senderClosed_ || Pending(toCaller_, toCallerDone_) > 0)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // A negative timeout would make poll() wait without end. Less than a millisecond left counts
    // as 0 and ends the loop too.
    if (left <= 0) break;
    pollfd watches[2];
    Prepare(watches[0], watches[1]);
    watches[0].events &= ~POLLIN;  // the caller's answers after the end are the door's
    ::poll(watches, 2, static_cast<int>(left));
    // Needs no look at the events: with nothing to read, the non-blocking descriptor gives EAGAIN
    // and the state stays as it was.
    FromSender();
    ToCaller();
  }
}

void TelnetRelay::Stop() {
  stopped_ = true;
  toCaller_.clear();
  toCallerDone_ = 0;
  toSender_.clear();
  toSenderDone_ = 0;
}

}  // namespace dsz
