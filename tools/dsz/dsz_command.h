// The DSZ command line, as the door writes it ("dSZ 2 sz C:\FILES\REPORT.ZIP") and as DSZ's own
// users write it ("dsz port 2 ha both sz REPORT.ZIP"): the port, the DSZ options met before the
// command, the send command and its files. Parsing only; resolving the files and running the
// transfer are left to transfer.h and the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dsz {

enum class Protocol { kZmodem, kYmodem, kXmodem };

// What the command line asks for.
struct DszRequest {
  int port = 0;  // the port given (the door's bare number or "port N"); 0 when none
  Protocol protocol = Protocol::kZmodem;
  std::string command;               // the send command as written: "sz", "sb" or "sx"
  std::vector<std::string> files;    // every word after the command, trailing blanks removed
  std::vector<std::string> ignored;  // DSZ options taken and ignored, for the sysop's console
};

struct ParseResult {
  bool ok = false;
  DszRequest request;
  std::string error;  // why the command line was refused, when !ok
};

// Parses the words after the program name. DSZ options that make no sense on Linux are taken
// and ignored; unknown words before the command, receive commands and a command without files
// are refused with a message for the sysop.
ParseResult ParseDszCommand(const std::vector<std::string>& words);

// The sender's words: its name (the last part of `program`), its protocol's switch, -b binary,
// -v (its messages without -vv's line for every block, which would cost the transfer its
// speed: the progress figure is ours), then "--" and the files, so that no file name, whatever
// it starts with, can be an option. With escapeControls a Zmodem sender also gets -e: every
// control byte escaped, for a relay that alters them (LF into CR LF); Ymodem and Xmodem have
// no such escape.
std::vector<std::string> SenderArgv(std::string_view program, Protocol protocol,
                                    const std::vector<std::string>& paths,
                                    bool escapeControls = false);

// The protocol's name as the door shows it: "Zmodem", "Ymodem", "Xmodem".
std::string_view ProtocolName(Protocol protocol);

}  // namespace dsz
