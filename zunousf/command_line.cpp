/*
 * Turns the words of the command line into a CommandLine or a UsageError, without touching files
 * or users. The first word picks a command; without one, the words are joined into the interactive
 * form's tail. Otherwise Parse walks the words once, sending options through the table and
 * TakeOption into c_ and the rest to positional_. Finish then checks what depends on the whole
 * line, so options may stand in any order. The first failure ends the parse.
 */
#include "zunousf/command_line.h"

#include <charconv>

namespace zunousf {

namespace {

struct CommandWord {
  std::string_view word;
  Action action;
};

// Matched exactly, so "List" is no command and falls to the interactive form.
constexpr CommandWord kCommands[] = {
    {"add", Action::kAdd},
    {"list", Action::kList},
    {"remove", Action::kRemove},
    {"check", Action::kCheck},
};

// The options each command takes. An option's value is the next word, whatever it holds
// (a description may start with "-").
enum class Option {
  kUser,
  kDescription,
  kDelete,
  kBbs,
  kNoUserCheck,
  kDropFile,
  kConfig,
  kName,
  kJson,
  kHelp
};

// Parse tests takenBy before it calls TakeOption, so TakeOption need not know which command is
// running.
struct OptionWord {
  std::string_view word;
  Option option;
  std::initializer_list<Action> takenBy;
};

const OptionWord kOptions[] = {
    {"--user", Option::kUser, {Action::kAdd}},
    {"--description", Option::kDescription, {Action::kAdd}},
    {"--delete", Option::kDelete, {Action::kAdd}},
    {"--bbs", Option::kBbs, {Action::kAdd, Action::kCheck}},
    {"--no-user-check", Option::kNoUserCheck, {Action::kAdd}},
    {"--drop-file", Option::kDropFile, {Action::kAdd}},
    {"--config", Option::kConfig, {Action::kAdd}},
    {"--name", Option::kName, {Action::kAdd}},
    {"--json", Option::kJson, {Action::kList}},
    {"--help", Option::kHelp, {Action::kAdd, Action::kList, Action::kRemove, Action::kCheck}},
};

// Gives an empty word for an action that is no command, such as kHelp.
std::string_view CommandName(Action action) {
  for (const CommandWord& c : kCommands) {
    if (c.action == action) return c.word;
  }
  return "";
}

using Parsed = platform::Result<CommandLine, UsageError>;

// Good for one Parse: next_, c_ and positional_ are not reset. words_ is a reference, so the
// caller's vector must outlive the parser.
class Parser {
 public:
  Parser(const std::vector<std::string>& words, BbsWordTest isBbsWord)
      : words_(words), isBbsWord_(isBbsWord) {}

  Parsed Parse();

 private:
  bool More() const { return next_ < words_.size(); }
  // Call only while More() is true; the index is not checked here.
  const std::string& Take() { return words_[next_++]; }
  // The value after `option`; false (with the error set) when there is none.
  bool Value(std::string_view option, std::string& out);
  bool TakeOption(const OptionWord& o);
  // Returns false so that a caller can pass the failure straight up; Parse then wraps error_ in
  // the UsageError.
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  bool Finish();

  const std::vector<std::string>& words_;
  BbsWordTest isBbsWord_;
  size_t next_ = 0;
  CommandLine c_;
  std::vector<std::string> positional_;
  std::string error_;
};

bool Parser::Value(std::string_view option, std::string& out) {
  if (!More()) return Fail(std::string(option) + " needs a value");
  out = Take();
  return true;
}

// Stores one option whose own word is already consumed. An option given twice keeps the later
// value, since the earlier one is overwritten.
bool Parser::TakeOption(const OptionWord& o) {
  std::string value;
  switch (o.option) {
    case Option::kUser:
      return Value(o.word, c_.user);
    case Option::kDescription:
      if (!Value(o.word, value)) return false;
      c_.description = value;
      return true;
    case Option::kDelete:
      c_.deleteAfter = true;
      return true;
    case Option::kNoUserCheck:
      c_.noUserCheck = true;
      return true;
    case Option::kDropFile:
      return Value(o.word, c_.dropFile);
    case Option::kConfig:
      return Value(o.word, c_.config);
    case Option::kJson:
      c_.json = true;
      return true;
    case Option::kHelp:
      // Replaces the command in c_, which is why Parse keeps its own copy for testing the options
      // that follow.
      c_.action = Action::kHelp;
      return true;
    case Option::kName:
      if (!Value(o.word, value)) return false;
      if (value == "alias") {
        c_.name = NameKind::kAlias;
      } else if (value == "real") {
        c_.name = NameKind::kReal;
      } else {
        return Fail("--name takes alias or real, not \"" + value + "\"");
      }
      return true;
    case Option::kBbs: {
      BbsOption bbs;
      if (!Value(o.word, value)) return false;
      // A kind's word is followed by the directory; any other word is the directory itself,
      // and the kind is found from what lies there (./wwiv for a directory named like a kind).
      if (isBbsWord_(value)) {
        bbs.kindWord = value;
        if (!More()) return Fail("--bbs " + value + " needs the BBS's directory");
        bbs.dir = Take();
      } else {
        bbs.dir = value;
      }
      c_.bbs = bbs;
      return true;
    }
  }
  return false;
}

// The order of the checks decides which message is given when several things are wrong: "add"
// alone complains of the FILE, not of the user.
bool Parser::Finish() {
  const std::string_view name = CommandName(c_.action);
  switch (c_.action) {
    case Action::kAdd:
      if (positional_.size() != 1) {
        return Fail(positional_.empty()
                        ? "add needs the FILE to leave"
                        : "add takes one FILE, not " + std::to_string(positional_.size()));
      }
      c_.file = positional_[0];
      // An empty value after --user counts as no user at all.
      if (c_.user.empty()) return Fail("add needs --user NAME");
      if (c_.file.empty()) return Fail("add needs the FILE to leave, not an empty word");
      if (c_.bbs && c_.noUserCheck) return Fail("give --bbs or --no-user-check, not both");
      if (c_.noUserCheck && (c_.name || !c_.dropFile.empty() || !c_.config.empty())) {
        return Fail(
            "--no-user-check stores the name as typed: --name, --drop-file and --config "
            "choose among a user's names and need --bbs");
      }
      if (!c_.bbs && !c_.noUserCheck) {
        return Fail("add needs the user base: --bbs KIND DIR, or --no-user-check");
      }
      return true;
    case Action::kRemove: {
      if (positional_.size() != 2) {
        return Fail(
            "remove takes the line number and the tag that list shows for it: remove N TAG");
      }
      const std::string& n = positional_[0];
      auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), c_.line);
      // The whole word must be used up: "3x" stops at the x, "99999999999999999999" overflows long
      // long and sets ec, and "0" falls below the first line.
      if (ec != std::errc() || end != n.data() + n.size() || c_.line < 1) {
        return Fail("remove: \"" + n + "\" is no line number (1 and up)");
      }
      c_.tag = positional_[1];
      return true;
    }
    default:
      if (!positional_.empty()) {
        return Fail(std::string(name) + " takes no word \"" + positional_[0] + "\"");
      }
      return true;
  }
}

Parsed Parser::Parse() {
  c_.action = Action::kInteractive;
  for (const CommandWord& command : kCommands) {
    // More() guards words_[0] when there are no words; next_ is still 0 here.
    if (More() && words_[0] == command.word) c_.action = command.action;
  }
  if (c_.action == Action::kInteractive) {
    // Without this test a misplaced option would be taken for the directory; "-x", with one dash,
    // still is.
    if (More() && words_[0].starts_with("--")) {
      return UsageError{"unknown option \"" + words_[0] +
                        "\": give a command first (add, list, remove, check) or see --help"};
    }
    for (size_t i = 0; i < words_.size(); ++i) {
      // A directory split at its blank is put together again: "C:\MY" and "SF" give "C:\MY SF".
      if (i > 0) c_.commandTail += ' ';
      c_.commandTail += words_[i];
    }
    return c_;
  }
  const Action command = c_.action;
  ++next_;
  bool onlyPositional = false;
  while (More()) {
    const std::string& word = Take();
    // A lone "-" is an ordinary word, and after "--" so is "--delete". Before that, "-3" counts as
    // an option, so a negative line number is refused below.
    if (onlyPositional || !word.starts_with("-") || word == "-") {
      positional_.push_back(word);
      continue;
    }
    if (word == "--") {
      onlyPositional = true;
      continue;
    }
    const OptionWord* found = nullptr;
    for (const OptionWord& o : kOptions) {
      if (o.word == word) found = &o;
    }
    bool taken = found != nullptr;
    if (found) {
      taken = false;
      for (Action a : found->takenBy) taken = taken || a == command;
    }
    if (!taken) {
      return UsageError{std::string(CommandName(command)) + " takes no option \"" + word + "\""};
    }
    if (!TakeOption(*found)) return UsageError{error_};
  }
  // Help needs no FILE or line number, so "add --help" must not reach Finish.
  if (c_.action == Action::kHelp) return c_;
  if (!Finish()) return UsageError{error_};
  return c_;
}

}  // namespace

platform::Result<CommandLine, UsageError> ParseCommandLine(const std::vector<std::string>& words,
                                                           BbsWordTest isBbsWord) {
  return Parser(words, isBbsWord).Parse();
}

}  // namespace zunousf
