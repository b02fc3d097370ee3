// The sysop's console as the front writes to it: never waited on. What is written goes out as
// far as the console takes it at once; the rest waits (a bounded amount: beyond it, text is
// dropped) and goes out when poll() finds room. A progress figure is shown only when nothing
// waits, so a console that is behind misses figures, and the transfer never waits for it. On a
// terminal the figure stays on one line, each new one written over the last.
#pragma once

#include <poll.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/system_calls.h"

namespace dsz {

class ConsoleWriter {
 public:
  // fd: the console, left open. A terminal, pipe or other device is written through a
  // descriptor of its own, the same file opened anew without blocking, so the one shared with
  // the door keeps its blocking mode; a socket is sent to without waiting; a regular file is
  // written as it is (a disk does not make a writer wait for a reader).
  // prefix starts every line and figure of the front's own ("dsz: ").
  ConsoleWriter(int fd, std::string prefix);
  ~ConsoleWriter();
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  bool Terminal() const { return terminal_; }

  // A whole line of the front's own (no line end): on a line of its own, ended with "\r\n" on
  // a terminal ("\n" elsewhere), so it stays readable when output processing is off.
  void Line(std::string_view text);
  // The sender's own text, in pieces as it comes; on a terminal a lone "\n" becomes "\r\n".
  void Text(std::string_view bytes);
  // A progress figure (no line end): on a terminal written over the one before it, elsewhere a
  // line of its own. Dropped while earlier text still waits for the console.
  void Progress(std::string_view figure);

  // Writes what waits, as far as the console takes it now.
  void Flush();
  // For poll(): the descriptor to watch for room while something waits; fd -1 otherwise.
  pollfd Watch() const;
  // At the end: waits for room until the deadline, then drops what is left.
  void Finish(std::chrono::steady_clock::time_point deadline);

 private:
  enum class Kind { kFile, kSocket, kOwnDescriptor, kSharedNonBlocking };
  enum class Column { kLineStart, kProgress, kText };

  void Queue(std::string_view bytes);
  ssize_t WriteNow(const char* data, size_t size);
  int WriteFd() const { return own_ ? own_.fd() : fd_; }
  std::string_view LineEnd() const { return terminal_ ? "\r\n" : "\n"; }

  int fd_;
  std::string prefix_;
  platform::UniqueFd own_;
  Kind kind_ = Kind::kFile;
  int savedFlags_ = 0;  // kSharedNonBlocking: the shared descriptor's flags, put back at the end
  bool terminal_ = false;
  bool gone_ = false;  // the console failed for good: nothing more is written
  std::string waiting_;
  size_t done_ = 0;  // bytes of waiting_ already written
  Column column_ = Column::kLineStart;
  size_t figureLength_ = 0;  // of the figure on the terminal's line, to blank it out
  char lastByte_ = '\n';     // of the sender's text, for its line ends
};

}  // namespace dsz
