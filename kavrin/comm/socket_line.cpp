#include "kavrin/comm/socket_line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "kavrin/comm/line_restore.h"
#include "kavrin/comm/telnet.h"
#include "kavrin/comm/unsent_bytes.h"
#include "platform/settings.h"
#include "platform/system_calls.h"

namespace kavrin::comm {

namespace {

// Received bytes kept between the door's polls; beyond this the socket's own buffer holds
// the rest.
constexpr size_t kBufferLimit = size_t{64} * 1024;
// Every read and write leaves the socket's blocking mode alone, which the BBS shares.
constexpr int kReadFlags = MSG_DONTWAIT;
constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;

class SocketLine : public Line {
 public:
  SocketLine(int fd, SocketSpeaks speaks) : fd_(fd) {
    if (speaks == SocketSpeaks::kTelnet) telnet_.emplace(EnterRule::kOneKey);
  }
  ~SocketLine() override { Close(); }

  // Records the socket as found, turns Nagle's delay off for the session (keys and screens
  // go out at once) and, for telnet, sends the door's requests.
  void Start() {
    found_.fd = fd_;
    found_.flags = ::fcntl(fd_, F_GETFL);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) == 0 && noDelay == 0) {
      int on = 1;
      if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) found_.noDelay = 0;
    }
    RegisterLineRestore({&found_, 1});
    if (telnet_) {
      std::string wire;
      telnet_->Offer(wire);
      SendWire(wire);
    }
  }

  // Reads while the door keeps up and its unsent bytes are not too many: the answers owed go
  // among them after every read, so a caller who floods requests and takes no answer is read
  // no further once they fill up.
  size_t Poll() override {
    AlsoWatched none;
    return PollWatching(none);
  }

  // With another descriptor to watch, the look is one poll() of both and the socket is read
  // only when it has something (or an end) for us; without, a read that finds nothing is the
  // look. A look that found nothing stands for the next carrier check.
  size_t PollWatching(AlsoWatched& also) override {
    also.seen = false;
    quiet_ = false;
    if (closed_) return 0;
    if (unsent_.Size() > 0) SendUnsent();
    received_.Compact();
    if (also.fd >= 0) {
      pollfd watch[2] = {{fd_, POLLIN, 0}, {also.fd, POLLIN, 0}};
      const int ready = ::poll(watch, 2, 0);
      if (ready >= 0) {
        also.seen = true;
        also.readable = watch[1].revents != 0;
        if (watch[0].revents == 0) {
          quiet_ = !hungUp_;
          return received_.Waiting();
        }
      }
    }
    bool gotAny = false;
    while (!hungUp_ && received_.Waiting() < kBufferLimit && !unsent_.Full()) {
      char chunk[4096];
      ssize_t got =
          platform::RetryEintr([&] { return ::recv(fd_, chunk, sizeof chunk, kReadFlags); });
      if (got > 0) {
        gotAny = true;
        std::string_view bytes(chunk, static_cast<size_t>(got));
        if (telnet_) {
          std::string answers;
          telnet_->Receive(bytes, received_.Incoming(), answers);
          if (!answers.empty()) SendWire(answers);
        } else {
          received_.Incoming().append(bytes);
        }
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        quiet_ = !gotAny;
        break;
      }
      hungUp_ = true;  // end of stream, a reset, the socket gone
    }
    return received_.Waiting();
  }

  int ReadByte() override { return received_.ReadByte(); }

  void FlushInput() override {
    Poll();
    received_.Clear();
  }

  bool Send(std::string_view bytes) override {
    if (closed_ || hungUp_) return false;
    if (!telnet_) return SendWire(bytes);
    std::string wire;
    telnet_->Send(bytes, wire);
    return SendWire(wire);
  }

  size_t SendUnsent() override {
    if (closed_ || hungUp_) return 0;
    size_t sent = unsent_.WriteWith(
        [this](const char* bytes, size_t count) { return ::send(fd_, bytes, count, kSendFlags); });
    if (unsent_.Failed()) hungUp_ = true;  // EPIPE, ECONNRESET: the caller is gone
    return sent;
  }
  size_t Unsent() const override { return unsent_.Size(); }
  bool ReadingHeld() const override { return !closed_ && unsent_.Full(); }
  void DropUnsent() override { unsent_.Clear(); }
  int SendDescriptor() const override { return closed_ ? -1 : fd_; }

  bool CarrierLost() override {
    if (closed_) return true;
    // Asked right after a look that found nothing (a read of the caller's keys, then a send),
    // that look stands; asked again, the socket is looked at anew.
    if (quiet_) {
      quiet_ = false;
    } else {
      Poll();
    }
    return hungUp_;
  }

  int WaitDescriptor() const override { return closed_ ? -1 : fd_; }

  // The transfer program gets the socket blocking, as programs expect their standard input
  // and output; the socket is put back as found afterwards.
  LineDescriptors HandOver() override {
    if (!closed_ && found_.flags >= 0 && (found_.flags & O_NONBLOCK)) {
      ::fcntl(fd_, F_SETFL, found_.flags & ~O_NONBLOCK);
    }
    return {fd_, fd_, telnet_.has_value()};
  }
  void TakeBack() override {
    if (!closed_ && found_.flags >= 0) ::fcntl(fd_, F_SETFL, found_.flags);
  }

  // Puts back what the session changed; never closes or shuts the socket down, so the BBS
  // carries on with its caller.
  void Close() override {
    if (closed_) return;
    closed_ = true;
    PutBack(found_);
    UnregisterLineRestore();
  }

 private:
  // Takes bytes as they go on the wire (telnet's answers among them, in order) and sends
  // what the socket takes now.
  bool SendWire(std::string_view bytes) {
    unsent_.Take(bytes);
    SendUnsent();
    return !closed_ && !hungUp_;
  }

  int fd_;
  std::optional<TelnetCodec> telnet_;
  FoundState found_;
  bool closed_ = false;
  bool hungUp_ = false;
  bool quiet_ = false;  // the last look found nothing: the next CarrierLost trusts it
  ReceiveBuffer received_;
  UnsentBytes unsent_;
};

}  // namespace

SocketSpeaks SocketSetting(const platform::Environment& env, std::string& warning) {
  platform::SettingValue setting = platform::ReadSetting(env,
                                                         platform::SettingNamed("KAVRIN_SOCKET"));
  warning = setting.warning;
  return setting.chosen == "raw" ? SocketSpeaks::kRaw : SocketSpeaks::kTelnet;
}

std::unique_ptr<Line> OpenSocketLine(int fd, SocketSpeaks speaks, std::string& error) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    error = "descriptor " + std::to_string(fd) + " is not open";
    return nullptr;
  }
  int type = 0;
  socklen_t size = sizeof type;
  if (!S_ISSOCK(info.st_mode) || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 ||
      type != SOCK_STREAM) {
    error = "descriptor " + std::to_string(fd) + " is not a stream socket";
    return nullptr;
  }
  // A socket that listens carries no caller: what the BBS accepts is its own.
  int listening = 0;
  size = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0) {
    error = "descriptor " + std::to_string(fd) + " is a listening socket";
    return nullptr;
  }
  auto line = std::make_unique<SocketLine>(fd, speaks);
  line->Start();
  return line;
}

}  // namespace kavrin::comm
