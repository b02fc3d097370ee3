/*
 * Builds the whole answer to --version or --help first and then writes it in one call, so the
 * caller only has to exit with the code it gets, or carry on when it gets none.
 */
#include "platform/program_info.h"

#include <unistd.h>

#include "nestora/version.h"
#include "platform/exit_code.h"
#include "platform/settings.h"
#include "platform/system_calls.h"

namespace platform {

std::string VersionText(std::string_view program) {
  std::string text(program);
  text += " (Nestora) ";
  text += nestora::kVersion;
  text +=
      "\nCopyright (c) The Nestora developers\n"
      "MIT licence: free to use, change and share; there is no warranty.\n";
  return text;
}

std::optional<int> AnswerVersionOrHelp(int argc, const char* const* argv, const ProgramInfo& info) {
  // Must come before argv[1] is read, which is no argument when argc is below 2.
  if (argc < 2) return std::nullopt;
  std::string_view first = argv[1];
  std::string answer;
  if (first == "--version") {
    answer = VersionText(info.name);
  } else if (first == "--help") {
    answer = std::string(info.usage) + SettingsHelp(info.settings);
  } else {
    return std::nullopt;
  }
  return WriteAll(STDOUT_FILENO, answer) ? kExitSuccess : kExitFailure;
}

}  // namespace platform
