/// @file kavrin/caller.h
/// @brief What the door knows of the caller and the BBS, as plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kavrin {

/// How the caller's terminal draws: plain text, or ANSI (colours, cursor moves). Found out at
/// the start by asking the terminal (and from the drop file's graphics setting).
enum class Emulation : uint8_t { kAscii, kAnsi };

/// The characters the caller's terminal shows. Text is always written in code page 437, the
/// BBS's own; for a UTF-8 caller the kit turns it into UTF-8 on the way out and the caller's
/// letters back into code page 437 on the way in.
enum class Charset : uint8_t { kCp437, kUtf8 };

/// A snapshot of the caller, the line and the BBS, as the drop file and the start-up found
/// them. Door::Caller() gives a fresh one; `timeLeft` is worked out at that moment.
struct Caller {
  std::string userName;   ///< the name the BBS knows the caller by (a real name or handle)
  std::string firstName;  ///< the user name's first word
  std::string lastName;   ///< the user name's last word (empty for a one-word name)
  std::string alias;      ///< the caller's alias, where the drop file has one
  std::string city;       ///< where the caller lives, where the drop file says
  int securityLevel = 0;  ///< the security level on the BBS
  int node = 1;           ///< the BBS's node the caller is on
  std::chrono::minutes timeLeft{0};         ///< time left for the call, as of now
  Emulation emulation = Emulation::kAscii;  ///< ANSI or plain text
  bool colour = false;                      ///< the caller sees colours
  Charset charset = Charset::kCp437;        ///< what the caller's terminal shows
  bool local = false;     ///< a local session: the sysop at the console, no caller's line
  std::string bbsName;    ///< the BBS's name, from the door's configuration file
  std::string sysopName;  ///< the sysop's first and last name, from the configuration file
  std::string dropFile;   ///< the drop file's path as read (empty in a local session)
};

}  // namespace kavrin
