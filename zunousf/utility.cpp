/*
 * Runs the sysop's question loop for private-file records and appends each finished set of answers
 * to the box file. Each pass opens Spitfire's user file afresh and tests that the box file can be
 * written, then asks the questions, and writes only once the last answer is in. The end of input
 * travels up as an empty optional through each asking method, so leaving in the middle of a pass
 * drops its answers. StartPass must succeed before the user name is asked, because the name search
 * uses the user file it leaves in users_.
 */
#include "zunousf/utility.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "boxfile/box_file.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/exit_code.h"
#include "zunousf/answer.h"
#include "zunousf/screens.h"

namespace zunousf {

namespace {

using enum platform::PcColour;
constexpr std::string_view kCrLf = "\r\n";

}  // namespace

// The line input is held by reference, so it must outlive this object; the other arguments are
// moved or copied in.
AddPrivateFileUtility::AddPrivateFileUtility(std::function<void(std::string_view)> write,
                                             LineInput& input, std::string commandTail,
                                             bool echoAnswers, platform::Environment env)
    : write_(std::move(write)),
      input_(input),
      commandTail_(std::move(commandTail)),
      echoAnswers_(echoAnswers),
      env_(std::move(env)) {}

std::optional<std::string> AddPrivateFileUtility::ReadAnswerLine() {
  std::optional<std::string> line = input_.ReadLine();
  if (line && echoAnswers_) write_(*line + std::string(kCrLf));
  return line;
}

// Two kinds of "nothing" meet here: no line means the input has ended and is passed to the caller,
// while a line that AnswerFromLine rejects only repeats the prompt.
std::optional<std::string> AddPrivateFileUtility::Ask(std::string_view prompt) {
  for (;;) {
    write_(prompt);
    std::optional<std::string> line = ReadAnswerLine();
    if (!line) return std::nullopt;
    if (std::optional<std::string> answer = AnswerFromLine(*line)) return answer;
    write_("Redo from start\r\n");
  }
}

// Closes the user file before showing the message, so users_ is null afterwards and the pass
// cannot go on. The colour reset comes first to keep the question's colours off the message.
void AddPrivateFileUtility::Failure(const std::string& message) {
  users_.reset();
  write_("\x1b[0m\r\nzunousf: " + message + "\r\n");
}

bool AddPrivateFileUtility::StartPass() {
  users_.reset();
  const std::string dosPath = userbase::SpitfireUserFileDosPath(commandTail_);
  const std::string path = platform::ResolveDosPath(dosPath, env_);
  platform::FileResult<userbase::SpitfireUserFile> opened =
      userbase::SpitfireUserFile::TryOpen(path);
  if (!opened.ok()) {
    const platform::FileError& e = opened.error();
    // Only a plain "file not found" gets the hint about the directory; a path that is not a
    // regular file, or any other error, is shown with the system's reason.
    if (!e.notRegular && e.failure.number() == platform::kFileNotFound) {
      Failure("Spitfire's user file " + dosPath + " (" + path +
              ") was not found. Give Spitfire's directory, for example: zunousf C:\\SF");
    } else {
      Failure("Spitfire's user file " + dosPath + " cannot be read: " + e.failure.what());
    }
    return false;
  }
  users_ = std::make_unique<userbase::SpitfireUserFile>(std::move(opened.value()));
  // The record is only written at the end of the pass; find out now if it could not be.
  const std::string box = boxfile::BoxFilePath();
  // The directory keeps its trailing slash: "/bbs/box.dat" gives "/bbs/", and "/box.dat" gives "/"
  // rather than an empty string. A bare "box.dat" gives ".".
  size_t slash = box.rfind('/');
  const std::string dir = (slash == std::string::npos) ? "." : box.substr(0, slash + 1);
  bool exists = ::access(box.c_str(), F_OK) == 0;
  // An existing box file needs write permission itself; a missing one needs a directory that
  // allows both writing and searching, since it would have to be created there.
  if (::access(exists ? box.c_str() : dir.c_str(), exists ? W_OK : (W_OK | X_OK)) != 0) {
    Failure("the box file " + box + " cannot be written: " + std::strerror(errno));
    return false;
  }
  return true;
}

std::optional<std::string> AddPrivateFileUtility::AskOnScreen(std::string_view label,
                                                              std::string_view hint,
                                                              bool hintEndsLine) {
  // The answer colour is set after the question is drawn, so it applies to what is typed. Ask gets
  // an empty prompt because the question is already on screen; a rejected line therefore adds only
  // the redo message, without drawing the screen again.
  write_(kClearScreen);
  write_(QuestionScreen(label, hint, hintEndsLine));
  write_(ColourSequence(kBrightWhite, kBlack));
  return Ask("");
}

// Needs the user file opened by StartPass. The name is upper-cased before the search, and that
// same form goes into the record.
std::optional<std::string> AddPrivateFileUtility::AskUserName() {
  for (;;) {
    std::optional<std::string> answer = AskOnScreen(" Users Name?      ",
                                                    " Please Enter the Users Name!", false);
    if (!answer) return std::nullopt;
    std::string userName = platform::UpperCase(*answer);
    bool found = users_->FindSpitfireUser(userName);
    if (users_->RecordCount() > 0) write_(kClearScreen);  // the search leaves a blank screen
    if (found) return userName;
    write_(kClearScreen);
    write_(" User Name Not Found! Press Enter to Continue.\r\n");
    // Enter goes back to the name screen; Q leaves the utility (there may be no name to find).
    // The answer is taken like every other one: a comma outside quotes asks again.
    std::optional<std::string> next = Ask("");
    if (!next || platform::UpperCase(*next) == "Q") return std::nullopt;
  }
}

std::optional<boxfile::BoxRecord> AddPrivateFileUtility::AskRecord() {
  struct Question {
    std::string_view label, hint;
    bool hintEndsLine;
    // A pointer to member lets one loop store each answer in its own field of the record.
    std::string boxfile::BoxRecord::*answer;  // upper-cased
  };
  static const Question kQuestions[] = {
      {" Where is the file", " Example: c:\\sf ", false, &boxfile::BoxRecord::directory},
      {" File Name?       ", " EXAMPLE: MYFILE.ZIP ", false, &boxfile::BoxRecord::fileName},
      {" Description?     ", " (30 Characters Maximum!", true, &boxfile::BoxRecord::description},
      {" Delete File? Y/N ", " (Remove File After Transfer)", true,
       &boxfile::BoxRecord::deleteFlag},
  };
  std::optional<std::string> userName = AskUserName();
  if (!userName) return std::nullopt;
  boxfile::BoxRecord record;
  record.userName = *userName;
  for (const Question& q : kQuestions) {
    std::optional<std::string> answer = AskOnScreen(q.label, q.hint, q.hintEndsLine);
    if (!answer) return std::nullopt;
    record.*q.answer = platform::UpperCase(*answer);
  }
  // Only a lone "Y" asks for deletion. "N", an empty answer and even "YES" become "K", so the file
  // is kept when in doubt.
  record.deleteFlag = record.deleteFlag == "Y" ? "D" : "K";
  return record;
}

bool AddPrivateFileUtility::AppendAnswers(const boxfile::BoxRecord& answers) {
  const std::string box = boxfile::BoxFilePath();
  // A value exactly as wide as its column still fits; one byte more in any of these three sends
  // the record to the whole-name form.
  if (answers.userName.size() <= boxfile::kUserNameWidth &&
      answers.directory.size() <= boxfile::kDirectoryWidth &&
      answers.fileName.size() <= boxfile::kFileNameWidth) {
    boxfile::AppendBoxRecord(box, answers);  // ToLine pads each field to its column
    return true;
  }
  // An answer too long for its column is kept whole, never cut.
  const std::string path = boxfile::RecordFilePath(answers.directory, answers.fileName,
                                                   boxfile::PathJoin::kUnlessSeparator);
  auto appended = boxfile::AppendRecord(box,
                                        {.userName = answers.userName,
                                         .path = path,
                                         .description = answers.description,
                                         .deleteAfterPickup = answers.deleteFlag == "D"},
                                        env_);
  if (!appended.ok()) {
    Failure(appended.error().message + "; no record written");
    return false;
  }
  return true;
}

int AddPrivateFileUtility::Run() {
  write_(kClearScreen);
  for (;;) {
    write_(TitleScreen());
    write_(ColourSequence(kLightMagenta, kBlack));
    std::optional<std::string> first = Ask("Do You Want to add a Private File?");
    // Here an empty answer ends the run like "N", and any other answer starts a pass. The question
    // after a record is stricter: only "Y" goes on, and it leads back to this title question.
    if (!first || first->empty() || platform::UpperCase(*first) == "N") break;
    if (!StartPass()) return platform::kExitFailure;
    std::optional<boxfile::BoxRecord> record = AskRecord();
    if (!record) break;
    // Failures return directly, skipping the screen clearing below, so the message stays visible.
    if (!AppendAnswers(*record)) return platform::kExitFailure;
    write_(ClosingScreen());
    write_(ColourSequence(kBrightWhite, kBlack));
    std::optional<std::string> again = Ask("Do Your Want to Add A Record?");
    if (!again || platform::UpperCase(*again) != "Y") break;
  }
  // The end, after a last "N" or the end of input alike: nothing half-done.
  users_.reset();
  write_("\x1b[0m");
  write_(kClearScreen);
  return platform::kExitSuccess;
}

}  // namespace zunousf
