#include "kavrin/comm/child_exit.h"

#include "kavrin/comm/hangup_signal.h"
#include "platform/settings.h"

namespace kavrin::comm {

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
  platform::ChildEnd end = runner_.Run(argv, io);
  comm.TakeBackLine();
  if (armed_) {
    // The watch removes itself at the first program that ends.
    code_ = static_cast<int16_t>(end.ExitCode() & 0xFF);
    armed_ = false;
  }
  return end;
}

}  // namespace kavrin::comm
