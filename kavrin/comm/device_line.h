// The real lines over descriptors. Direct mode opens the port's device (KAVRIN_COM<n>, else
// /dev/ttyS<n-1>); FOSSIL mode takes the connection the BBS handed over on standard input and
// output. A terminal is put in raw mode for the session and given back as it was; closing
// never hangs the caller up. What the kit does with the bytes is comm.h's business.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <utility>

#include "kavrin/comm/line.h"
#include "platform/environment.h"

namespace kavrin::comm {

// The device of a direct-mode port: KAVRIN_COM<n> of env for n 1..15 (a COM base address stands
// for its port 1..4), else /dev/ttyS<n-1>; "" for any other port number.
std::string DirectDevicePath(int port, const platform::Environment& env);

// How MakeRawMode treats a line, beside the settings asked for.
struct RawModeOptions {
  // 8 bits without parity when word length or parity are left (a handed-over connection).
  bool eightBitClean = false;
  // XON/XOFF as the settings ask, for a serial line. False turns it off both ways whatever they
  // ask, so that a caller's Ctrl-S and Ctrl-Q reach the door as keys instead of stopping its
  // output: a pseudo-terminal or a connection handed over, where nothing below the door needs
  // it.
  bool softwareFlow = true;
};

// The session's terminal mode made from the mode found: raw (no echo, no line editing, no
// signal keys, no Ctrl-O/Ctrl-V, no CR/NL translation, nothing stripped, HUPCL cleared), then
// the settings that are not 0, as the options say.
void MakeRawMode(termios& mode, const LineSettings& settings, const RawModeOptions& options);

// True when fd is the slave side of a pseudo-terminal (what BBS software, telnetd and sshd
// give a caller), not a serial device.
bool IsPseudoTerminal(int fd);

// True when descriptors a and b are one connection, so that a hang-up shows on either: the same
// descriptor, or the same terminal or socket (not the two ends of a pipe).
bool OneConnection(int a, int b);

// Opens a direct-mode port (raw, never the controlling terminal, without waiting for DCD).
// nullptr when it cannot be opened, with the reason in error.
std::unique_ptr<Line> OpenDirectLine(const LineSettings& settings, const platform::Environment& env,
                                     std::string& error);

// Takes over an already open connection (inputFd and outputFd may be one descriptor). nullptr
// when they are not both open and usable for it (a terminal, socket or pipe, open for
// reading and writing respectively), with the reason in error. The descriptors stay open
// after the line is closed.
std::unique_ptr<Line> OpenHandedOverLine(int inputFd, int outputFd, const LineSettings& settings,
                                         std::string& error);

// Takes over the descriptor a BBS named for the caller: a stream socket as socket_line.h
// says, a terminal in the session's raw modes, anything else open for reading and writing as
// plain bytes. nullptr when fd is none of these, with the reason in error. The descriptor
// stays open after the line is closed.
std::unique_ptr<Line> OpenInheritedLine(int fd, SocketSpeaks speaks, const LineSettings& settings,
                                        std::string& error);

// The real provider: direct mode as above with the ports named in env, FOSSIL mode on the
// given descriptors (standard input and output unless a test passes others), inherited
// descriptors as the BBS names them.
class SystemLineProvider : public LineProvider {
 public:
  explicit SystemLineProvider(int inputFd = 0, int outputFd = 1, platform::Environment env = {})
      : inputFd_(inputFd), outputFd_(outputFd), env_(std::move(env)) {}

  std::unique_ptr<Line> OpenDirect(const LineSettings& settings, std::string& error) override {
    return OpenDirectLine(settings, env_, error);
  }
  std::unique_ptr<Line> OpenFossil(const LineSettings& settings, std::string& error) override {
    return OpenHandedOverLine(inputFd_, outputFd_, settings, error);
  }
  std::unique_ptr<Line> OpenInherited(int fd, SocketSpeaks speaks, const LineSettings& settings,
                                      std::string& error) override {
    return OpenInheritedLine(fd, speaks, settings, error);
  }

 private:
  int inputFd_;
  int outputFd_;
  platform::Environment env_;
};

}  // namespace kavrin::comm
