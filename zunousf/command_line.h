// The utility's command line: a first word add, list, remove or check, or one that starts with
// "--", selects the command form; anything else is Spitfire's directory for the interactive
// form. This module only reads the words; checking the user, the file and the box file is left
// to the commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zunousf {

enum class Action { kInteractive, kAdd, kList, kRemove, kCheck, kHelp };

// Which of the user's names the drop file carries, where the BBS's own setting decides.
enum class NameKind { kAlias, kReal };

// `--bbs [KIND] DIR`: the kind's word as typed (empty: found from the directory) and the
// directory.
struct BbsOption {
  std::string kindWord;
  std::string dir;
};

struct CommandLine {
  Action action = Action::kInteractive;
  std::string commandTail;  // the interactive form's argument: the words joined by blanks

  // add
  std::string user;
  std::optional<std::string> description;
  bool deleteAfter = false;
  std::string file;
  std::optional<BbsOption> bbs;  // add and check
  bool noUserCheck = false;
  std::string dropFile;  // `--drop-file KIND`, as typed
  std::string config;    // `--config FILE`
  std::optional<NameKind> name;

  // list
  bool json = false;

  // remove: line N and the tag `list` showed for it
  long long line = 0;
  std::string tag;
};

// A command line the utility does not take: the message, without "zunousf: ".
struct UsageError {
  std::string message;
};

// True when `word` names a BBS kind `--bbs` takes (its command-line word, case-blind).
using BbsWordTest = bool (*)(std::string_view word);

// The command line in argv[1..] (the program's name not included).
platform::Result<CommandLine, UsageError> ParseCommandLine(const std::vector<std::string>& words,
                                                           BbsWordTest isBbsWord);

}  // namespace zunousf
