// The sysop's settings: every KAVRIN_* variable the programs read, one row each, with what it
// means, the values it takes, its default, how it applies and what a bad value gives. The one
// reader below takes every value; each program's --help lists its rows, and a test holds the
// table to the man pages and the README. A new setting is one row in kSettings (and its lines in
// those documents, which the test then asks for); what the value does stays the module's own.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace platform {

// What a value must look like.
enum class SettingKind {
  kText,    // any text: a path or a device
  kChoice,  // one of `choices`, without regard to case, "-" or "_"
  kNumber,  // whole number from `low` to `high`
};

// The programs that read a setting (a bit each): what --help lists and which man page has it.
enum SettingPrograms : unsigned {
  kForZuno = 1,
  kForZunousf = 2,
  kForDsz = 4,
  kForDropinfo = 8,
  kForSpy = 16,
};

struct Setting {
  std::string_view name{};      // the variable; a family's prefix ("KAVRIN_DRIVE_")
  std::string_view family{};    // what follows a family's prefix, as shown ("<X>"); else empty
  std::string_view meaning{};   // what it sets, for --help
  std::string_view values{};    // the values it takes, as shown
  std::string_view fallback{};  // the default: the value unset or empty means, as shown
  std::string_view applies{};   // when and where it takes effect
  // For a value it does not take (empty: it takes any): {name}, {value} (as set, control bytes
  // as "?", at most 40 characters), {default} and {outcome} (the reader's caller's) filled in.
  std::string_view warning{};
  unsigned programs = 0;  // SettingPrograms
  SettingKind kind = SettingKind::kText;
  std::array<std::string_view, 3> choices{};  // kChoice; the first ones used
  int low = 0, high = 0;                      // kNumber
};

// clang-format off
inline constexpr Setting kSettings[] = {
    {.name = "KAVRIN_DRIVE_", .family = "<X>",
     .meaning = "the directory that drive X: stands for in DOS paths",
     .values = "a directory", .fallback = "/", .applies = "every path a program resolves",
     .programs = kForZuno | kForZunousf | kForDsz | kForDropinfo},
    {.name = "KAVRIN_COM", .family = "<n>",
     .meaning = "the serial device of port n (1 to 15) in direct mode",
     .values = "a device", .fallback = "/dev/ttyS<n-1>", .applies = "when the door opens the line",
     .programs = kForZuno},
    {.name = "KAVRIN_CONSOLE", .meaning = "the sysop's terminal device",
     .values = "a terminal device",
     .fallback = "the terminal the door was started from, unless that is the caller's line",
     .applies = "at the start", .programs = kForZuno},
    {.name = "KAVRIN_CONSOLE_CHARSET", .meaning = "how the sysop's terminal is written",
     .values = "cp437, utf-8 or auto", .fallback = "auto",
     .applies = "at the start; auto is UTF-8 unless the locale names another character set",
     .warning = "{name} is \"{value}\", not cp437, utf-8 or auto; the sysop's terminal gets "
                "{outcome}",
     .programs = kForZuno | kForZunousf | kForDropinfo | kForSpy, .kind = SettingKind::kChoice,
     .choices = {"cp437", "utf-8", "auto"}},
    {.name = "KAVRIN_CALLER_CHARSET", .meaning = "the caller's character set",
     .values = "cp437, utf-8 or auto", .fallback = "auto",
     .applies = "at the start; auto asks the caller's terminal",
     .warning = "{name} is \"{value}\", not cp437, utf-8 or auto; the caller's terminal is "
                "asked (auto)",
     .programs = kForZuno, .kind = SettingKind::kChoice, .choices = {"cp437", "utf-8", "auto"}},
    {.name = "KAVRIN_SOCKET", .meaning = "what a socket carries",
     .values = "telnet or raw", .fallback = "telnet",
     .applies = "to DOOR32.SYS's socket; the door sets it for dsz",
     .warning = "{name}={value} is neither telnet nor raw; the socket speaks telnet",
     .programs = kForZuno | kForDsz, .kind = SettingKind::kChoice, .choices = {"telnet", "raw"}},
    {.name = "KAVRIN_SPY_DIR", .meaning = "the directory of the sessions' spy sockets",
     .values = "a directory", .fallback = "/run/kavrin, else /tmp/kavrin-<uid>",
     .applies = "at the start", .programs = kForZuno | kForSpy},
    {.name = "KAVRIN_DSZ_STALL", .meaning = "seconds without progress before a transfer is ended",
     .values = "1 to 86400", .fallback = "60", .applies = "to each transfer",
     .warning = "{name}: the stall time \"{value}\" is not a number of seconds from 1 to 86400; "
                "using {default}",
     .programs = kForZuno | kForDsz, .kind = SettingKind::kNumber, .low = 1, .high = 86400},
    {.name = "KAVRIN_RELAY",
     .meaning = "what the BBS's relay between the door and the caller does to the bytes",
     .values = "clean, escape or utf-8", .fallback = "clean",
     .applies = "to each transfer: escape has lrzsz escape every control byte, for a relay that "
                "turns LF into CR LF (ENiGMA's stdio doors); utf-8 names a relay that re-encodes "
                "for a UTF-8 caller, through which no file can pass, and the caller is told so",
     .warning = "{name} is \"{value}\", not clean, escape or utf-8; the transfer runs as through "
                "a clean relay",
     .programs = kForZuno | kForDsz, .kind = SettingKind::kChoice,
     .choices = {"clean", "escape", "utf-8"}},
    {.name = "KAVRIN_DSZ_REASON_FD",
     .meaning = "a pipe to which a failing dsz also writes its reason, its last line",
     .values = "an inherited pipe's number", .fallback = "none",
     .applies = "set by the door for each transfer; anything but a pipe is passed over",
     .programs = kForDsz, .kind = SettingKind::kNumber, .low = 3, .high = 1 << 20},
};
// clang-format on

// The row of `name` (a family's prefix for a family); a name without a row does not compile
// where the row is taken as a constant.
constexpr const Setting& SettingNamed(std::string_view name) {
  for (const Setting& row : kSettings) {
    if (row.name == name) return row;
  }
  throw std::logic_error("no such setting");
}

// What a setting's value comes to. Unset and empty both mean the default, with no warning.
struct SettingValue {
  bool set = false;         // a value was set and taken (false: the default applies)
  std::string text;         // the value as set, when taken; else empty
  std::string_view chosen;  // kChoice: the choice taken as the row spells it, else the default
  int number = 0;           // kNumber: the value taken, else the default
  std::string warning;      // a value was set and not taken: the row's warning, filled in
};

// Reads `row` from env (a family's member by its full name, `member`). `outcome` fills the
// warning's {outcome}: what the default comes to for the caller.
SettingValue ReadSetting(const Environment& env, const Setting& row, std::string_view outcome = {},
                         std::string_view member = {});

// The settings `program` (a SettingPrograms bit) reads, as its --help lists them.
std::string SettingsHelp(unsigned program);

}  // namespace platform
