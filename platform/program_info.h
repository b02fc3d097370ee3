// What every program says about itself when asked: --version (its name, Nestora's version and
// the licence) and --help (its usage). Both are answered on standard output with exit code 0
// before the program reads or writes any file; every other word is the program's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ProgramInfo {
  std::string_view name;   // as installed: "zuno"
  std::string_view usage;  // the --help text, lines ended by "\n"
  unsigned settings = 0;   // its SettingPrograms bit: --help lists those settings after usage
};

// "zuno (Nestora) 1.1" and the copyright and licence lines, each ended by "\n".
std::string VersionText(std::string_view program);

// When the first argument is exactly --version or --help (the usage and the program's
// settings), writes the answer on standard output
// and returns the exit code (0; 1 when standard output took the text only in part). Returns
// std::nullopt for every other command line, having done nothing.
std::optional<int> AnswerVersionOrHelp(int argc, const char* const* argv, const ProgramInfo& info);

}  // namespace platform
