#include "kavrin/comm/child_exit.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "kavrin/comm/hangup_signal.h"
#include "platform/settings.h"
#include "platform/system_calls.h"

namespace kavrin::comm {

namespace {

// The most of a reason kept: one line for the sysop.
constexpr size_t kReasonMost = 1024;

// What the program left in the reason pipe, its last line without the line end.
std::string ReadReason(int fd) {
  std::string text;
  char buffer[512];
  while (text.size() < kReasonMost) {
    ssize_t n = platform::RetryEintr([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t lastLine = text.find_last_of('\n');
  return lastLine == std::string::npos ? text : text.substr(lastLine + 1);
}

}  // namespace

platform::ChildEnd ChildExit::RunOnLine(const std::vector<std::string>& argv, Comm& comm,
                                        int consoleFd) {
  LineDescriptors line = comm.HandOverLine();
  platform::ChildIo io;
  if (line.input >= 0) io.input = line.input;
  if (line.output >= 0) io.output = line.output;
  io.error = consoleFd;
  // What the line speaks, for the transfer program: on a socket dsz relays through its telnet
  // filter only when the door's own line speaks telnet.
  io.environment.push_back(std::string(platform::SettingNamed("KAVRIN_SOCKET").name) +
                           (line.telnet ? "=telnet" : "=raw"));
  // A hang-up while it runs goes on to it at once: the session must end within seconds, and
  // dsz's own stall rule alone would take a minute.
  io.hangUp = {.fd = HangupDescriptor(), .signal = HangupSignalNumber};
  // The reason of a failure comes back through a pipe whose writing end alone the program
  // inherits; it is read once the program has ended, so nothing waits on it.
  std::optional<platform::PipePair> reasonPipe = platform::MakePipe(O_NONBLOCK);
  if (reasonPipe) {
    io.environment.push_back(std::string(kReasonDescriptorSetting) + "=" +
                             std::to_string(reasonPipe->write.fd()));
    io.inherit.push_back(reasonPipe->write.fd());
  }
  platform::ChildEnd end = runner_.Run(argv, io);
  comm.TakeBackLine();
  reason_.clear();
  if (reasonPipe) {
    reasonPipe->write.Reset();
    reason_ = ReadReason(reasonPipe->read.fd());
  }
  if (armed_) {
    // The watch removes itself at the first program that ends.
    code_ = static_cast<int16_t>(end.ExitCode() & 0xFF);
    armed_ = false;
  }
  return end;
}

}  // namespace kavrin::comm
