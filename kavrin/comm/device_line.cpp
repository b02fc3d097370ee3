#include "kavrin/comm/device_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kavrin/comm/line_restore.h"
#include "kavrin/comm/socket_line.h"
#include "kavrin/comm/unsent_bytes.h"
#include "platform/settings.h"
#include "platform/system_calls.h"

namespace kavrin::comm {

namespace {

// Received bytes kept between the door's polls; beyond this the device's own buffer and the
// flow control hold the rest.
constexpr size_t kBufferLimit = size_t{64} * 1024;

struct Speed {
  int32_t bps;
  speed_t code;
};
// clang-format off
constexpr Speed kSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
};
// clang-format on

}  // namespace

void MakeRawMode(termios& mode, const LineSettings& settings, const RawModeOptions& options) {
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXANY | IMAXBEL);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag |= CREAD;
  // The port is released at the end without hanging the caller up.
  mode.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;

  if (settings.flowControl != 0) {
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    mode.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (settings.flowControl & 1) mode.c_iflag |= IXON | IXOFF;
    if (settings.flowControl & 2) mode.c_cflag |= CRTSCTS;
  }
  if (!options.softwareFlow) mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  if (settings.wordLength >= 5 && settings.wordLength <= 8) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    mode.c_cflag = (mode.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | kSizes[settings.wordLength - 5];
  } else if (options.eightBitClean) {
    mode.c_cflag = (mode.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  }
  switch (settings.parity) {
    case 'N':
    case 'n':
      mode.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
      break;
    case 'E':
    case 'e':
      mode.c_cflag = (mode.c_cflag | PARENB) & ~static_cast<tcflag_t>(PARODD);
      break;
    case 'O':
    case 'o':
      mode.c_cflag |= PARENB | PARODD;
      break;
    default:
      if (options.eightBitClean) mode.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
      break;
  }
  for (const Speed& speed : kSpeeds) {
    if (speed.bps == settings.speed) {
      cfsetispeed(&mode, speed.code);
      cfsetospeed(&mode, speed.code);
    }
  }
}

bool OneConnection(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (a == b) return true;
  if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) return false;
  // A pipe's two ends are one inode, but each end hangs up on its own.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino && !S_ISFIFO(first.st_mode);
}

bool IsPseudoTerminal(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  // Linux's pty slaves: the Unix 98 ones (majors 136 to 143) and the old BSD-style ones (3).
  const unsigned int device = major(info.st_rdev);
  return (device >= 136 && device <= 143) || device == 3;
}

namespace {

// A descriptor's state as found, to be given back at the end.
struct Found {
  int fd = -1;
  int flags = 0;
  bool terminal = false;
  termios mode{};
};

// One line over an input and an output descriptor (often the same one). A port we opened is
// owned and closed with the line; the BBS's descriptors are only borrowed.
class DescriptorLine : public Line {
 public:
  DescriptorLine(int input, int output, platform::UniqueFd owned, bool keepHupclOff)
      : in_(input), out_(output), owned_(std::move(owned)), keepHupclOff_(keepHupclOff) {}
  ~DescriptorLine() override { Close(); }

  // Records the descriptors' state, then puts them in the session's state. The other side
  // writing to a vanished pipe or socket must not end the program: SIGPIPE is ignored while
  // the line is open (EPIPE is a hang-up).
  void Start(const LineSettings& settings, const RawModeOptions& options) {
    found_.push_back(Inspect(in_));
    if (out_ != in_) found_.push_back(Inspect(out_));
    watchOutput_ = !OneConnection(in_, out_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &savedPipe_);
    for (const Found& f : found_) {
      if (f.terminal) {
        termios raw = f.mode;
        RawModeOptions mode = options;
        if (IsPseudoTerminal(f.fd)) mode.softwareFlow = false;
        MakeRawMode(raw, settings, mode);
        tcsetattr(f.fd, TCSANOW, &raw);
      }
    }
    SetBlocking(false);
    int bits = 0;
    modemLines_ = ::ioctl(in_, TIOCMGET, &bits) == 0;
    // A signal that ends the program gives the descriptors back too.
    FoundState states[2];
    size_t count = 0;
    for (const Found& f : found_) states[count++] = PutBackState(f);
    RegisterLineRestore({states, count});
  }

  size_t Poll() override {
    AlsoWatched none;
    return PollWatching(none);
  }

  // One look at both descriptors and the one also watched; the input is read only when it has
  // something for us (or an end to report), so a line with nothing to say costs one system
  // call, and the sysop's keys ride along in it.
  size_t PollWatching(AlsoWatched& also) override {
    also.seen = false;
    if (closed_) return 0;
    received_.Compact();
    quiet_ = false;
    const bool reading = !hungUp_ && received_.Waiting() < kBufferLimit;
    pollfd watch[3];
    nfds_t count = 0;
    if (reading) {
      watch[count++] = {in_, POLLIN, 0};
      if (watchOutput_) watch[count++] = {out_, 0, 0};
    }
    const nfds_t alsoAt = count;
    if (also.fd >= 0) watch[count++] = {also.fd, POLLIN, 0};
    if (count == 0) return received_.Waiting();
    const int ready = ::poll(watch, count, 0);
    if (also.fd >= 0 && ready >= 0) {
      also.seen = true;
      also.readable = watch[alsoAt].revents != 0;
    }
    if (!reading) return received_.Waiting();
    if (ready < 0 || watch[0].revents != 0) ReadWaiting();
    if (ready > 0 && watchOutput_ && (watch[1].revents & (POLLERR | POLLHUP | POLLNVAL))) {
      hungUp_ = true;
    }
    quiet_ = ready >= 0 && !hungUp_ && watch[0].revents == 0;
    return received_.Waiting();
  }

  int ReadByte() override { return received_.ReadByte(); }

  void FlushInput() override {
    if (closed_) return;
    if (::isatty(in_)) tcflush(in_, TCIFLUSH);
    Poll();
    received_.Clear();
  }

  // The input is not looked at first: a caller gone shows in the write itself (EIO, EPIPE).
  bool Send(std::string_view bytes) override {
    if (closed_ || hungUp_ || ModemCarrierLost()) return false;
    unsent_.Take(bytes);
    SendUnsent();
    return !hungUp_;
  }

  size_t SendUnsent() override {
    if (closed_ || hungUp_) return 0;
    size_t sent = unsent_.WriteWith(
        [this](const char* bytes, size_t count) { return ::write(out_, bytes, count); });
    if (unsent_.Failed()) hungUp_ = true;  // EIO, EPIPE, ECONNRESET: the other side is gone
    return sent;
  }
  size_t Unsent() const override { return unsent_.Size(); }
  void DropUnsent() override { unsent_.Clear(); }
  int SendDescriptor() const override { return closed_ ? -1 : out_; }

  bool CarrierLost() override {
    if (closed_) return true;
    // Asked right after a look that found nothing (a read of the caller's keys, then a send),
    // that look stands; asked again, the line is looked at anew.
    if (quiet_) {
      quiet_ = false;
    } else {
      Poll();
    }
    return hungUp_ || ModemCarrierLost();
  }

  bool ModemCarrierLost() const {
    if (!modemLines_) return false;
    int bits = 0;
    if (::ioctl(in_, TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CD) == 0;
  }

  int WaitDescriptor() const override { return closed_ ? -1 : in_; }

  LineDescriptors HandOver() override {
    SetBlocking(true);
    return {in_, out_};
  }
  void TakeBack() override { SetBlocking(false); }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    // Back in the reverse order of the recording, so that two descriptors of one device end
    // with the state first found.
    for (auto f = found_.rbegin(); f != found_.rend(); ++f) PutBack(PutBackState(*f));
    UnregisterLineRestore();
    sigaction(SIGPIPE, &savedPipe_, nullptr);
    owned_.Reset();
  }

 private:
  // Reads what the input holds, up to the buffer's limit; an end of it is a hang-up.
  void ReadWaiting() {
    while (!hungUp_ && received_.Waiting() < kBufferLimit) {
      char chunk[4096];
      ssize_t got = platform::ReadSome(in_, chunk, sizeof chunk);
      if (got > 0) {
        received_.Incoming().append(chunk, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      hungUp_ = true;  // end of file, EIO after a hang-up, a reset connection
    }
  }

  static Found Inspect(int fd) {
    Found f;
    f.fd = fd;
    f.flags = ::fcntl(fd, F_GETFL);
    f.terminal = ::tcgetattr(fd, &f.mode) == 0;
    return f;
  }

  // What is put back on a descriptor at the end.
  FoundState PutBackState(const Found& f) const {
    FoundState state;
    state.fd = f.fd;
    state.flags = f.flags;
    state.terminal = f.terminal;
    state.modes = f.mode;
    // A port we opened ourselves is closed by us last: with HUPCL that would drop DTR.
    if (keepHupclOff_) state.modes.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    return state;
  }

  void SetBlocking(bool blocking) {
    if (closed_) return;
    for (const Found& f : found_) {
      int flags = ::fcntl(f.fd, F_GETFL);
      if (flags < 0) continue;
      ::fcntl(f.fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
    }
  }

  int in_;
  int out_;
  platform::UniqueFd owned_;
  bool keepHupclOff_;
  bool closed_ = false;
  bool hungUp_ = false;
  bool modemLines_ = false;
  bool quiet_ = false;  // the last Poll found nothing: the next CarrierLost trusts it
  // The output is looked at for a hang-up of its own: it is another connection than the input
  // (a pipe's other end); a terminal or socket on both shows its hang-up on the input.
  bool watchOutput_ = false;
  std::vector<Found> found_;
  struct sigaction savedPipe_ {};
  ReceiveBuffer received_;
  UnsentBytes unsent_;
};

// A descriptor the line can use: open in the right direction and a terminal, socket or pipe.
bool Usable(int fd, bool forReading, std::string& error) {
  const char* role = forReading ? "standard input" : "standard output";
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    error = std::string(role) + " is not open";
    return false;
  }
  int access = flags & O_ACCMODE;
  if (access != O_RDWR && access != (forReading ? O_RDONLY : O_WRONLY)) {
    error = std::string(role) +
            (forReading ? " is not open for reading" : " is not open for writing");
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = std::string(role) + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISSOCK(info.st_mode) || S_ISFIFO(info.st_mode)) return true;
  termios mode{};
  if (S_ISCHR(info.st_mode) && ::tcgetattr(fd, &mode) == 0) return true;
  error = std::string(role) + " is not a terminal, socket or pipe";
  return false;
}

}  // namespace

std::string DirectDevicePath(int port, const platform::Environment& env) {
  switch (port) {
    case 0x3F8:
      port = 1;
      break;
    case 0x2F8:
      port = 2;
      break;
    case 0x3E8:
      port = 3;
      break;
    case 0x2E8:
      port = 4;
      break;
    default:
      break;
  }
  if (port < 1 || port > 15) return "";
  const platform::Setting& com = platform::SettingNamed("KAVRIN_COM");
  platform::SettingValue named = platform::ReadSetting(
      env, com, {}, std::string(com.name) + std::to_string(port));
  return named.set ? named.text : "/dev/ttyS" + std::to_string(port - 1);
}

std::unique_ptr<Line> OpenDirectLine(const LineSettings& settings, const platform::Environment& env,
                                     std::string& error) {
  std::string path = DirectDevicePath(settings.port, env);
  if (path.empty()) {
    error = "no serial port " + std::to_string(settings.port);
    return nullptr;
  }
  platform::UniqueFd device = platform::OpenFd(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (!device) {
    error = "open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios mode{};
  if (::tcgetattr(device.fd(), &mode) != 0) {
    error = path + " is not a serial device";
    return nullptr;
  }
  const int fd = device.fd();
  auto line = std::make_unique<DescriptorLine>(fd, fd, std::move(device), true);
  line->Start(settings, {});
  return line;
}

std::unique_ptr<Line> OpenHandedOverLine(int inputFd, int outputFd, const LineSettings& settings,
                                         std::string& error) {
  if (!Usable(inputFd, true, error) || !Usable(outputFd, false, error)) return nullptr;
  auto line = std::make_unique<DescriptorLine>(inputFd, outputFd, platform::UniqueFd(), false);
  line->Start(settings, {.eightBitClean = true, .softwareFlow = false});
  return line;
}

std::unique_ptr<Line> OpenInheritedLine(int fd, SocketSpeaks speaks, const LineSettings& settings,
                                        std::string& error) {
  const std::string name = "descriptor " + std::to_string(fd);
  struct stat info {};
  int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || ::fstat(fd, &info) != 0) {
    error = name + " is not open";
    return nullptr;
  }
  if (S_ISSOCK(info.st_mode)) return OpenSocketLine(fd, speaks, error);
  if ((flags & O_ACCMODE) != O_RDWR) {
    error = name + " is not open for reading and writing";
    return nullptr;
  }
  auto line = std::make_unique<DescriptorLine>(fd, fd, platform::UniqueFd(), false);
  line->Start(settings, {.eightBitClean = true});
  return line;
}

}  // namespace kavrin::comm
