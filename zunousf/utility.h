// The add-a-private-file utility: the title, the questions, the check against Spitfire's user
// file and the record appended to the box file, pass after pass. The console device and the
// typed lines come from outside, so the program's main only wires up the terminal.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "boxfile/box_file.h"
#include "platform/environment.h"
#include "userbase/spitfire_users.h"

namespace zunousf {

// Where the answers come from: one typed line at a time.
class LineInput {
 public:
  virtual ~LineInput() = default;
  // The next line without its line end; nothing at the end of input.
  virtual std::optional<std::string> ReadLine() = 0;
};

class AddPrivateFileUtility {
 public:
  // `write` takes every byte of screen output (the console device); `commandTail` is the
  // utility's argument, Spitfire's directory. With `echoAnswers` the utility shows each answer
  // itself (the input is no terminal that echoes it). The drives of DOS paths are env's.
  AddPrivateFileUtility(std::function<void(std::string_view)> write, LineInput& input,
                        std::string commandTail, bool echoAnswers, platform::Environment env);

  // Runs passes until the sysop is done or the input ends. Returns the exit code: 0 after the
  // normal end (screen cleared), 1 after a failure whose message it has shown. Run-time
  // failures it does not expect are thrown as RunTimeError; no record is half-written.
  int Run();

 private:
  // Shows `prompt` and reads an answer, asking again after "Redo from start". Nothing at the
  // end of input: every question gives nothing then, and the run ends as after a last "N".
  std::optional<std::string> Ask(std::string_view prompt);
  std::optional<std::string> ReadAnswerLine();
  // Step 5: opens Spitfire's user file and checks that the box file can be written; false
  // after showing why not.
  bool StartPass();
  // One question screen answered in bright white.
  std::optional<std::string> AskOnScreen(std::string_view label, std::string_view hint,
                                         bool hintEndsLine);
  // Asks for the user name until Spitfire knows it; nothing when the sysop leaves.
  std::optional<std::string> AskUserName();
  // The pass's questions, the user name first; nothing when the sysop leaves or the input ends.
  std::optional<boxfile::BoxRecord> AskRecord();
  void Failure(const std::string& message);
  // Appends the pass's record, upper-cased answers whole: the fixed form whenever each fits
  // its column, else the whole-name form. False after showing why nothing was written.
  bool AppendAnswers(const boxfile::BoxRecord& answers);

  std::function<void(std::string_view)> write_;
  LineInput& input_;
  std::string commandTail_;
  bool echoAnswers_;
  platform::Environment env_;
  std::unique_ptr<userbase::SpitfireUserFile> users_;
};

}  // namespace zunousf
