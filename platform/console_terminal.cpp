#include "platform/console_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/settings.h"
#include "platform/system_calls.h"
#include "platform/terminal_restore.h"

namespace platform {

namespace {

// How long a drawing may wait for a terminal that takes no output (a stalled remote
// session) before the drawing is dropped; the door goes on for the caller meanwhile.
constexpr int kWriteStallMs = 2000;

constexpr std::string_view kEnterScreen = "\x1b[?1049h";
constexpr std::string_view kHandOverSequence = "\x1b[0m\x1b[?25h\x1b[?1049l\x1b[2J\x1b[H";

// True when both descriptors are one terminal: the same device, or (for /dev/tty, which is
// a device of its own) the terminal of the same session, since a session has at most one.
bool SameTerminal(int a, int b) {
  if (a < 0 || b < 0) return false;
  struct stat sa {};
  struct stat sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  if (!S_ISCHR(sa.st_mode) || !S_ISCHR(sb.st_mode)) return false;
  if (sa.st_rdev == sb.st_rdev) return true;
  pid_t sessionA = ::tcgetsid(a), sessionB = ::tcgetsid(b);
  return sessionA != -1 && sessionA == sessionB;
}

void SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

}  // namespace

std::unique_ptr<ConsoleTerminal> ConsoleTerminal::Open(int callerLineFd, const Environment& env) {
  const bool utf8 = ConsoleIsUtf8(env);
  SettingValue named = ReadSetting(env, SettingNamed("KAVRIN_CONSOLE"));
  std::string path = named.set ? named.text : "/dev/tty";
  UniqueFd fd = OpenFd(path, O_RDWR | O_NOCTTY);
  if (!fd) return std::make_unique<ConsoleTerminal>(path + ": " + std::strerror(errno));
  if (!::isatty(fd.fd())) return std::make_unique<ConsoleTerminal>(path + ": not a terminal");
  if (SameTerminal(fd.fd(), callerLineFd)) {
    return std::make_unique<ConsoleTerminal>(path + ": the caller's line");
  }
  return std::make_unique<ConsoleTerminal>(std::move(fd), utf8);
}

ConsoleTerminal::ConsoleTerminal(std::string reason) : reason_(std::move(reason)) {}

ConsoleTerminal::ConsoleTerminal(UniqueFd fd, bool utf8)
    : fd_(std::move(fd)), utf8_(utf8), painter_(utf8) {
  if (::tcgetattr(fd_.fd(), &saved_) != 0) {
    reason_ = std::string("terminal modes: ") + std::strerror(errno);
    fd_.Reset();
    return;
  }
  RegisterConsoleRestore(fd_.fd(), saved_);
  InstallConsoleSignalRestore();
  EnterRaw();
  Send(kEnterScreen);
}

ConsoleTerminal::~ConsoleTerminal() { Restore(); }

// Raw 8-bit input: no echo, no line editing, no signal keys, no flow control, no output
// processing; read() returns as soon as one byte is there.
void ConsoleTerminal::EnterRaw() {
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd_.fd(), TCSANOW, &raw);
  SetNonBlocking(fd_.fd(), true);
}

void ConsoleTerminal::Send(std::string_view bytes) {
  while (!bytes.empty() && Present()) {
    ssize_t n = RetryEintr([&] { return ::write(fd_.fd(), bytes.data(), bytes.size()); });
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_.fd(), POLLOUT, 0};
      int ready = RetryEintr([&] { return ::poll(&p, 1, kWriteStallMs); });
      if (ready > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
      if (ready == 0) {
        painter_.Invalidate();  // what the terminal shows is unknown now; redraw later
        return;
      }
    }
    broken_ = true;  // the terminal is gone (hung up, closed): the door goes on headless
    reason_ = "the sysop's terminal went away";
  }
}

void ConsoleTerminal::Draw(Screen& screen) {
  if (!Present() || handedOver_) return;
  std::string out = painter_.Paint(screen);
  for (int bells = std::min(screen.TakeBeeps(), 3); bells > 0; --bells) out += '\a';
  Send(out);
}

void ConsoleTerminal::HandOver() {
  if (!Present() || handedOver_) return;
  Send(kHandOverSequence);
  SetNonBlocking(fd_.fd(), false);  // the child shares this open file and expects it blocking
  ::tcsetattr(fd_.fd(), TCSANOW, &saved_);
  handedOver_ = true;
}

void ConsoleTerminal::TakeBack(Screen& screen) {
  if (!fd_ || broken_ || !handedOver_) return;
  handedOver_ = false;
  EnterRaw();
  ::tcflush(fd_.fd(), TCIFLUSH);  // what the sysop typed for the child is not a key for the door
  Send(kEnterScreen);
  painter_.Invalidate();
  Draw(screen);
}

void ConsoleTerminal::Restore() {
  if (!fd_ || restored_) return;
  restored_ = true;
  if (!handedOver_) Send(std::string_view(kConsoleResetSequence));
  SetNonBlocking(fd_.fd(), false);
  ::tcsetattr(fd_.fd(), TCSANOW, &saved_);
  UnregisterConsoleRestore(fd_.fd());
}

bool ConsoleTerminal::LeaveIfCallersLine(int callerLineFd) {
  if (!fd_ || !SameTerminal(fd_.fd(), callerLineFd)) return false;
  Restore();
  fd_.Reset();
  reason_ = "the sysop's terminal is the caller's line";
  return true;
}

bool TerminalKeyboard::KeyReady() {
  Take();
  return decoder_.KeyReady();
}

bool TerminalKeyboard::KeyReadyPolled(bool readable) {
  Take(readable);
  return decoder_.KeyReady();
}

int TerminalKeyboard::ReadKey() {
  Take();
  return decoder_.NextKey();
}

// Reads what the terminal has, without waiting, and tells the decoder how long it has been
// since the last byte so that a lone Esc is settled.
void TerminalKeyboard::Take(bool read) {
  if (screen_) terminal_.Draw(*screen_);
  // The time only when a byte came or one waits to be settled by it: the keyboard is asked
  // before every block of a long output.
  TimeOnFirstUse now([] { return std::chrono::steady_clock::now(); });
  int fd = terminal_.InputDescriptor();
  if (fd >= 0 && read) {
    unsigned char buffer[256];
    for (;;) {
      ssize_t n = ReadSome(fd, buffer, sizeof buffer);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[i]);
        lastByte_ = now();
        if (static_cast<size_t>(n) < sizeof buffer) break;
        continue;
      }
      break;  // EAGAIN: nothing more; 0 or an error: the terminal is gone, no more keys
    }
  }
  if (decoder_.Pending()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now() - lastByte_).count();
    if (ms > 0) {
      decoder_.Elapsed(static_cast<int>(ms));
      lastByte_ = now();
    }
  }
}

}  // namespace platform
