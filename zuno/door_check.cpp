/*
 * Probes a door's installation part by part and gathers the findings as good and bad lines in one
 * DoorCheck, which Text prints and AllGood sums up. CheckDoor reads the configuration first,
 * because the checks of the drop file and the BBS log take their paths from it; without a
 * configuration those are left out and the others still run. Each check adds its own lines and
 * reports its troubles there, so a bad finding does not keep later ones from being seen. The
 * looking is done with stat, access and opens that create nothing, and the box file's lock is
 * tried without waiting.
 */
#include "zuno/door_check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "boxfile/box_file.h"
#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/get_sys.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/spy/spy_place.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/system_calls.h"
#include "zuno/nestora_door.h"

namespace zuno {

namespace {

// Lines are kept in the order they are added, so the order of the checks is the order of the
// report.
void Good(DoorCheck& check, std::string what) {
  check.lines.push_back({true, std::move(what), ""});
}

void Bad(DoorCheck& check, std::string what, std::string todo) {
  check.lines.push_back({false, std::move(what), std::move(todo)});
}

// What lies at a path, without following it anywhere but to the file a link names.
struct PathState {
  // With `exists` false, `error` tells two cases apart: empty means that nothing is there, text
  // means that the look itself failed, for example for want of search permission on a directory.
  // Callers that treat absence as normal must test both.
  bool exists = false;
  bool regular = false;
  bool directory = false;
  std::string error{};  // why it could not be looked at, when it is there at all
};

PathState StateOf(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a missing file counts as absent.
  if (::stat(path.c_str(), &info) != 0) {
    // ENOTDIR means that a part of the path is a plain file, so nothing can lie below it: that is
    // absence too, not an error.
    return {.error = errno == ENOENT || errno == ENOTDIR ? "" : std::strerror(errno)};
  }
  return {.exists = true, .regular = S_ISREG(info.st_mode), .directory = S_ISDIR(info.st_mode)};
}

// The directory a file lies in: "." for a bare name.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/zuno.log" gives "/", as cutting at the slash would leave an empty string; "logs/zuno.log"
  // gives "logs".
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "" when this process may do `mode` (R_OK, W_OK) on the path, else why not.
std::string Refused(const std::string& path, int mode) {
  // With several modes joined, as in R_OK | W_OK, all of them must be granted. access judges by
  // the real user id, not the effective one.
  return ::access(path.c_str(), mode) == 0 ? "" : std::strerror(errno);
}

// For a DOS path with a drive: which directory the drive stands for, and the setting that says.
std::string DriveNote(std::string_view dosPath, const platform::Environment& env) {
  // Only a letter and colon at the front lead to a note. For "d:\node1" with no setting it reads "
  // (D: is /: KAVRIN_DRIVE_D)"; the leading blank lets callers append it to a sentence as it is.
  if (dosPath.size() < 2 || dosPath[1] != ':') return "";
  const std::string setting = "KAVRIN_DRIVE_" + platform::UpperCase(dosPath.substr(0, 1));
  return " (" + platform::UpperCase(dosPath.substr(0, 2)) + " is " +
         platform::EnvironmentValue(env, setting.c_str(), "/") + ": " + setting + ")";
}

// The configuration as the door reads it: lines 1 to 4 whole, items 5 and 6 its own.
struct Configuration {
  // Index 0 is not an item, so that the index equals the line number the sysop knows.
  std::vector<std::string> lines;  // lines[1] to lines[6]
  DoorSettings door;
};

// Returns nullopt only after adding a bad line, so the caller can skip the checks that need a
// configuration without saying why.
std::optional<Configuration> CheckConfiguration(DoorCheck& check, const std::string& tail,
                                                const platform::Environment& env) {
  const std::string name = kavrin::ConfigurationFileName(tail);
  if (name.empty()) {
    Bad(check, "no configuration file named",
        "give the words the BBS passes, the configuration file first: zuno --check ZUNO.CFG");
    return std::nullopt;
  }
  const std::string path = platform::ResolveDosPath(name, env);
  std::string contents;
  // The reader throws for a file it cannot read; caught here, that becomes one bad line and the
  // other checks still run.
  try {
    contents = platform::ReadWholeFile(path);
  } catch (const platform::RunTimeError& e) {
    Bad(check, "configuration " + name + ": " + e.what(),
        "run the check in the door's directory, where the BBS starts the door, or name the "
        "file with its whole path");
    return std::nullopt;
  }
  // The door's own parser decides whether the items suffice, so the check accepts just the files
  // that the door accepts.
  platform::Result<DoorSettings, ConfigurationItemsMissing> door = ParseDoorSettings(contents);
  if (!door.ok()) {
    Bad(check, "configuration " + platform::FullPath(path) + ": " + door.error().reason,
        "give it six lines: the drop file, the BBS's name, the sysop's first and last name, "
        "the BBS log and YES or NO (zuno(1))");
    return std::nullopt;
  }
  Good(check, "configuration " + platform::FullPath(path) + ": six items read");
  // Both halves come from the same `contents`, so the kit's lines and the door's items cannot stem
  // from different states of the file.
  return Configuration{kavrin::dropfiles::SplitDropLines(contents, 6, false), door.value()};
}

void ShowItems(DoorCheck& check, const Configuration& config,
               const std::optional<std::string>& dropFile) {
  // Trims a line and passes it through VisibleInLog before it goes into the report.
  auto item = [&](int line) { return VisibleInLog(kavrin::dropfiles::Trim(config.lines[line])); };
  Good(check,
       "line 1, the drop file: " + item(1) +
           (dropFile ? " (in its place DROPFILE= names " + VisibleInLog(*dropFile) + ")" : ""));
  Good(check, "line 2, the BBS's name: " + item(2));
  Good(check, "lines 3 and 4, the sysop: " + item(3) + " " + item(4));
  Good(check, "item 5, the BBS log: " + VisibleInLog(config.door.LogFilePath));
  // Only YES, in any mix of capitals, counts. Any other word means no and is shown, so "Y" is
  // reported as "no (Y)", which lets the sysop spot the slip.
  const bool counts = platform::UpperCase(config.door.CountDownload) == "YES";
  Good(check,
       "item 6, a pickup counted as a download: " +
           std::string(counts ? "yes" : "no (" + VisibleInLog(config.door.CountDownload) + ")"));
}

// The names of the kinds, for a drop file of none of them.
std::string KindNames() {
  std::string names;
  for (const kavrin::dropfiles::DropFileFormat& format : kavrin::dropfiles::kDropFileFormats) {
    // The comma goes before every name but the first, so the list has none at its end.
    names += (names.empty() ? "" : ", ") + std::string(format.name);
  }
  return names;
}

// Where DOOR32.SYS puts the caller, as the door will take it.
std::string Door32Caller(const kavrin::Session& s, bool fossil) {
  // /FD is asked first and overrides whatever handle the drop file gives.
  if (fossil) return "; /FD: the caller on standard input and output";
  if (s.CommHandle < 0) return "; handle -1: the caller on standard input and output";
  const std::string fd = std::to_string(s.CommHandle);
  // Types 1 and 2 take the handle as it stands: handle 5 with type 2 gives "; the caller on
  // descriptor 5". For the rest it depends on whether the descriptor is a socket.
  if (s.CommType == 1 || s.CommType == 2) return "; the caller on descriptor " + fd;
  return "; comm type 0: the caller on descriptor " + fd + " when it is a socket, else local";
}

// The drop file there now, read as the door reads it.
void ReadDropFileNow(DoorCheck& check, kavrin::Session& s, const std::string& shown,
                     const Configuration& config, const platform::Environment& env, bool fossil) {
  // CheckDropFile must have set both the kind and the path in the session before this is called.
  const int16_t kind = s.DropFileType;
  kavrin::dropfiles::ReadOptions options;
  if (kind == kavrin::kGtuserBbs) {
    options.ConfigLine5 = config.lines[5];
    options.ConfigLine6 = config.lines[6];
  }
  platform::SystemClock clock;
  kavrin::dropfiles::ReadResult<> read = kavrin::dropfiles::ReadDropFile(kind, s, clock, env,
                                                                         options);
  if (!read.ok()) {
    Bad(check, shown + ": " + read.error().message,
        "compare it with what the BBS writes for a call (dropinfo(1) shows what is read)");
    return;
  }
  // Must come after a successful read and before the fields are quoted, so that the report shows
  // the session in its completed state.
  kavrin::dropfiles::CompleteAfterReader(s);
  std::string what = shown + ": the caller \"" + VisibleInLog(s.UserName) + "\", node " +
                     std::to_string(s.NodeNumber) + ", " + std::to_string(s.EntryTimeLeft) +
                     " minutes left";
  if (kind == kavrin::kDoor32Sys) what += Door32Caller(s, fossil);
  Good(check, what);
  // Gives the sysop the name to type for a record meant for this caller, taken from the drop file
  // as read.
  Good(check, "a box record for this caller holds the name \"" + VisibleInLog(s.UserName) +
                  "\" (zunousf add --user)");
}

void CheckDropFile(DoorCheck& check, const std::string& given, const Configuration& config,
                   const platform::Environment& env, bool fossil) {
  kavrin::Session s;
  s.DropFilePath = kavrin::dropfiles::PrepareDropFilePath(given, env);
  // The kind is settled before the file is looked at, so a path of no known kind is bad even when
  // the file is absent.
  const int16_t kind = kavrin::dropfiles::SelectDropFile(s.DropFilePath);
  if (kind == kavrin::kNoDropFile) {
    Bad(check, "drop file " + VisibleInLog(s.DropFilePath) + ": none of the kinds the door reads",
        "name the file the BBS writes for the node; its name picks the kind: " + KindNames());
    return;
  }
  s.DropFileType = kind;
  // The resolved path serves for looking and for the report; the session keeps the prepared one.
  const std::string path = platform::ResolveDosPath(s.DropFilePath, env);
  // FormatOf is dereferenced without a test, which relies on kNoDropFile having returned above.
  const std::string shown = "drop file " + path + " (" +
                            std::string(kavrin::dropfiles::FormatOf(kind)->name) + ")";
  const PathState state = StateOf(path);
  // Absence is judged by the directory: if that exists, the BBS can still write the file at the
  // next call; if not, the path itself is wrong.
  if (!state.exists && state.error.empty()) {
    if (StateOf(DirectoryOf(path)).directory) {
      Good(check, shown +
                      ": not there now, written by the BBS at each call (DROPFILE= with a "
                      "sample has it read)");
    } else {
      Bad(check, shown + ": its directory " + DirectoryOf(path) + " does not exist",
          "name the node directory the BBS writes it in (line 1, or DROPFILE=)" +
              DriveNote(s.DropFilePath, env));
    }
    return;
  }
  std::string refused = state.error.empty() ? Refused(path, R_OK) : state.error;
  if (!state.regular || !refused.empty()) {
    Bad(check, shown + ": " + (state.regular ? "cannot be read: " + refused : "no regular file"),
        "let the BBS write the drop file there, readable by the door's user");
    return;
  }
  // Reached only for a regular file that this process may read.
  ReadDropFileNow(check, s, shown, config, env, fossil);
}

// The box file: under which name, its records, access, and its lock taken and given back.
void CheckBoxFile(DoorCheck& check) {
  // The path is found by kSearchName, while kBoxName is the name under which a new box is said to
  // be made.
  const std::string path = boxfile::BoxFilePath(boxfile::kSearchName);
  const PathState state = StateOf(path);
  // No box file at all is a good state, since it only means that nothing has been left for anyone
  // yet.
  if (!state.exists && state.error.empty()) {
    Good(check, "box file: none yet in " + platform::CurrentDirectory() +
                    "; every caller is told that nothing waits until zunousf leaves a file (it "
                    "makes " +
                    std::string(boxfile::kBoxName) + ")");
    return;
  }
  const std::string shown = "box file " + platform::FullPath(path);
  if (!state.regular) {
    Bad(check, shown + ": " + (state.error.empty() ? "no regular file" : state.error),
        "remove what lies there; zunousf makes the box file");
    return;
  }
  std::string refused = Refused(path, R_OK | W_OK);
  // Write access to the file alone is not enough: a rename over it changes the directory, so the
  // directory must be writable too.
  if (refused.empty()) refused = Refused(DirectoryOf(path), W_OK);
  if (!refused.empty()) {
    Bad(check, shown + ": cannot be read and rewritten: " + refused,
        "let the door's user read and write it and its directory (a removal renames " +
            std::string(boxfile::kWorkName) + " over it)");
    return;
  }
  platform::Result<std::vector<boxfile::BoxEntry>, boxfile::BoxError> entries =
      boxfile::ListBoxFile(path);
  // The box file must also be readable as records; any error from the listing ends this check
  // before the lock is tried.
  if (!entries.ok()) {
    Bad(check, shown + ": " + entries.error().message, "zunousf check says what is wrong");
    return;
  }
  size_t records = 0;
  for (const boxfile::BoxEntry& entry : entries.value()) {
    // Entries of the form kNoRecord are in the listing but are left out of the count.
    if (entry.form != boxfile::RecordForm::kNoRecord) ++records;
  }
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // LOCK_NB makes flock return at once, so the check never hangs behind a program that holds the
  // box. A read-only descriptor is enough to ask flock for an exclusive lock on a local file.
  const bool busy = fd && ::flock(fd.fd(), LOCK_EX | LOCK_NB) != 0;
  // Given back at once and not at the end of the function, so that a door starting now is held up
  // as little as possible.
  if (fd && !busy) ::flock(fd.fd(), LOCK_UN);
  Good(check, shown + ": " + std::to_string(records) + " record" + (records == 1 ? "" : "s") +
                  ", readable and writable, its lock " +
                  (busy ? "held now by another program (zunousf or a door at work)"
                        : "taken and given back"));
}

void CheckScreens(DoorCheck& check, const platform::Environment& env) {
  for (const char* name : {"NESTO1.DAT", "PRO.DAT"}) {
    const std::string path = platform::ResolveDosPath(name, env);
    const PathState state = StateOf(path);
    // Access is asked only for a regular file, so an empty `refused` alone does not mean good; the
    // test below needs both conditions.
    std::string refused = state.regular ? Refused(path, R_OK) : "";
    if (state.regular && refused.empty()) {
      Good(check, std::string("screen ") + name + ": " + platform::FullPath(path));
    } else {
      // The reasons run from the coarsest to the finest: missing, then not a regular file, then
      // the access error.
      Bad(check,
          std::string("screen ") + name + ": " +
              (!state.exists    ? "not in " + platform::CurrentDirectory()
               : !state.regular ? "no regular file"
                                : refused),
          "copy it from the samples (/usr/share/nestora, demo/samples) into the door's "
          "directory");
    }
  }
}

void CheckBbsLog(DoorCheck& check, const std::string& logPath, const platform::Environment& env) {
  const std::string path = platform::ResolveDosPath(logPath, env);
  const std::string shown = "BBS log " + path;
  const PathState state = StateOf(path);
  // The note is built from the path as configured, since the resolved one no longer shows a drive
  // letter.
  const std::string todo = "name on line 5 a log the door's user may append to" +
                           DriveNote(logPath, env);
  // A log that exists needs only to be writable itself; its directory matters only when the file
  // has yet to be made.
  if (state.exists) {
    std::string refused = state.regular ? Refused(path, W_OK) : "no regular file";
    if (refused.empty()) {
      Good(check, shown + ": writable");
    } else {
      Bad(check, shown + ": " + refused, todo);
    }
    return;
  }
  // For a missing "/bbs/logs/zuno.log" this is "/bbs/logs", which must exist and be writable for
  // the log to be created there.
  const std::string directory = DirectoryOf(path);
  if (!StateOf(directory).directory) {
    Bad(check, shown + ": its directory " + directory + " does not exist", todo);
  } else if (std::string refused = Refused(directory, W_OK); !refused.empty()) {
    Bad(check, shown + ": not there, and " + directory + " cannot take it: " + refused, todo);
  } else {
    Good(check, shown + ": not there yet, made at the first pickup");
  }
}

void CheckPrograms(DoorCheck& check, const platform::Environment& env) {
  // When the environment has no PATH, the default program path is searched, and that is then what
  // the bad line quotes.
  const std::string path = platform::EnvironmentValue(env, "PATH", platform::kDefaultProgramPath);
  const std::string dsz = platform::FindProgram("dSZ", path, env);
  if (dsz.empty()) {
    Bad(check, "dsz: not on the PATH the door gets (" + path + ")",
        "install Nestora's dsz there, or add its directory to the BBS's PATH for the door");
  } else {
    Good(check, "dsz: " + dsz);
  }
  // Each row holds the plain name and the one with an "l" in front. The second is tried only when
  // the first is not found, and either one is enough.
  static constexpr const char* kSenders[][2] = {{"sz", "lsz"}, {"sb", "lsb"}, {"sx", "lsx"}};
  for (const auto& names : kSenders) {
    std::string found = platform::FindProgram(names[0], path, env);
    if (found.empty()) found = platform::FindProgram(names[1], path, env);
    if (found.empty()) {
      Bad(check, std::string("lrzsz's ") + names[0] + ": not on the PATH",
          "install lrzsz (apt-get install lrzsz)");
    } else {
      // The line is labelled with the plain name even when the other was found, as in "lrzsz's sz:
      // /usr/bin/lsz".
      Good(check, std::string("lrzsz's ") + names[0] + ": " + found);
    }
  }
}

// The spy directory as the door chooses it, looked at without making anything.
void CheckSpyDirectory(DoorCheck& check, const platform::Environment& env) {
  const kavrin::spy::SpyPlaces places;
  const std::string set = platform::EnvironmentValue(env, kavrin::spy::kSpyDirVariable, "");
  const std::string uid = std::to_string(::getuid());
  // A directory named in the environment is final: if it turns out unusable, it is reported and no
  // other is tried.
  std::string directory = !set.empty() ? set : places.runDirectory;
  // Without a setting, the run directory must both exist and be writable; otherwise the choice
  // falls on one per user, which for uid 1000 is "kavrin-1000" under tmpBase.
  if (set.empty() && !(StateOf(directory).directory && Refused(directory, W_OK).empty())) {
    directory = places.tmpBase + "/kavrin-" + uid;
  }
  const PathState state = StateOf(directory);
  // A directory that is missing is still good when its parent exists and is writable, since it can
  // then be made at the start.
  if (!state.exists && StateOf(DirectoryOf(directory)).directory &&
      Refused(DirectoryOf(directory), W_OK).empty()) {
    Good(check, "spy directory " + directory + ": made (mode 0700) at the door's start");
  } else if (state.directory && Refused(directory, W_OK).empty()) {
    Good(check, "spy directory " + directory + ": usable");
  } else {
    Bad(check,
        "spy directory " + directory + ": " +
            (state.exists ? "not a directory the door may write in" : "cannot be made"),
        "make /run/kavrin for the BBS's group (README, kavrin-spy) or set KAVRIN_SPY_DIR");
  }
}

void CheckConsole(DoorCheck& check, const platform::Environment& env, bool fossil) {
  const platform::ConsoleCharset charset = platform::ChooseConsoleCharset(env);
  const std::string set = platform::EnvironmentValue(env, "KAVRIN_CONSOLE", "");
  const std::string drawn = std::string(", drawn in ") + (charset.utf8 ? "UTF-8" : "code page 437");
  // An explicit console is looked at before /FD, so it is checked in that mode as well.
  if (!set.empty()) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal, and
    // O_NONBLOCK keeps the open from waiting for carrier on a serial line.
    platform::UniqueFd fd(::open(set.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // isatty is not called when the open failed, so it cannot overwrite the errno that the message
    // quotes.
    if (!fd || ::isatty(fd.fd()) == 0) {
      Bad(check, "console " + set + ": " + (fd ? "not a terminal" : std::strerror(errno)),
          "name in KAVRIN_CONSOLE a terminal the door's user may open, or leave it unset");
    } else {
      Good(check, "console " + set + drawn);
    }
  } else if (fossil) {
    Good(check,
         "console: none under /FD (standard input is the caller's line): the door runs "
         "headless; watch it with kavrin-spy");
  } else {
    // Always good: with no terminal the door still runs headless, so there is nothing for the
    // sysop to mend.
    Good(check,
         "console: the terminal the BBS starts the door from, else none (headless; "
         "watch it with kavrin-spy)" +
             drawn);
  }
}

// Every setting the door reads, where its value is one it does not take.
void CheckSettings(DoorCheck& check, const platform::Environment& env) {
  for (const platform::Setting& row : platform::kSettings) {
    // `programs` is a set of bits, one of which stands for this door. Rows that carry a family are
    // passed over.
    if ((row.programs & platform::kForZuno) == 0 || !row.family.empty()) continue;
    platform::SettingValue value = platform::ReadSetting(env, row, "its default");
    // Settings with an acceptable value add no line, so a clean environment leaves no trace of
    // this check in the report.
    if (!value.warning.empty()) {
      Bad(check, value.warning, "set " + std::string(row.name) + " to " + std::string(row.values));
    }
  }
}

}  // namespace

// A single bad line is enough for false, while an empty list counts as good.
bool DoorCheck::AllGood() const {
  for (const CheckLine& line : lines) {
    if (!line.good) return false;
  }
  return true;
}

std::string DoorCheck::Text() const {
  std::string text;
  for (const CheckLine& line : lines) {
    // Both labels are padded to six characters, so that the findings line up in one column.
    text += line.good ? "good  " + line.what : "bad   " + line.what + ": " + line.todo;
    text += '\n';
  }
  return text;
}

DoorCheck CheckDoor(const kavrin::DoorCommandLine& commandLine, const platform::Environment& env) {
  DoorCheck check;
  const bool fossil = kavrin::CommandHasWord(commandLine.tail, "/FD");
  if (std::optional<Configuration> config = CheckConfiguration(check, commandLine.tail, env)) {
    ShowItems(check, *config, commandLine.dropFile);
    CheckDropFile(check, commandLine.dropFile.value_or(config->lines[1]), *config, env, fossil);
    CheckBbsLog(check, config->door.LogFilePath, env);
  }
  // From here on nothing depends on the configuration, so a sysop with a bad one still learns what
  // else is wrong in the same run.
  CheckBoxFile(check);
  CheckScreens(check, env);
  CheckPrograms(check, env);
  CheckSpyDirectory(check, env);
  CheckConsole(check, env, fossil);
  CheckSettings(check, env);
  return check;
}

}  // namespace zuno
