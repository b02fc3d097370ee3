/*
 * Carries out the command form on the box file: RunCommand hands a parsed command line to add,
 * list, remove or check, and each returns an exit code. Adding first settles the name to store,
 * through the user base and the drop file the door reads or as typed, and appends the record last,
 * so a refusal before that writes nothing. The other three start from one reading of the box
 * file's lines. LineTag ties listing to removal: the tag shown for a line must still match when it
 * is removed. Helpers pass errors up as Failed, and Stop prints them.
 */
#include "zunousf/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "boxfile/box_file.h"
#include "kavrin/dropfiles/drop_file.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/exit_code.h"
#include "platform/file.h"
#include "userbase/names.h"
#include "userbase/user_base.h"
#include "zunousf/record_name.h"

namespace zunousf {

namespace {

using boxfile::BoxEntry;
using boxfile::RecordForm;
using platform::kExitFailure;
using platform::kExitSuccess;
using platform::kExitUsage;

// The door's configuration in the current directory when --config names none.
constexpr std::string_view kDefaultConfig = "ZUNO.CFG";

// Takes unsigned char because a plain char may be signed: 0x82 would then be negative and pass the
// test below 0x20. Tab, CR, LF and ESC count as control.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Stored bytes as a terminal shows them: UTF-8 kept when the text is UTF-8, else every byte
// as code page 437 shows it; control bytes as the screens show them (code page 437 glyphs).
std::string Shown(std::string_view bytes) {
  // One answer for the whole text: a single sequence that is not UTF-8 makes each high byte a code
  // page 437 character. "Ren" followed by 0x82 is not UTF-8, so 0x82 comes out as é.
  const bool utf8 = userbase::IsUtf8(bytes);
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (IsControl(b) || (!utf8 && b >= 0x80)) {
      platform::AppendUtf8(out, platform::Cp437ToUnicode(b));
    } else {
      out += c;
    }
  }
  return out;
}

// Escapes just the quote and the backslash, since Shown has already put control bytes through the
// code page 437 table.
std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (char c : Shown(bytes)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Compares device and inode, so two spellings or links of one file match. A path that stat cannot
// reach gives false, which makes Absolute keep the dots in the path of a file that does not exist.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A native path made absolute against the current directory, so that the door finds it from
// wherever the transfer runs; "." and ".." are taken out where that names the same file (a
// ".." after a link to a directory does not).
std::string Absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  // lexically_normal works on the text alone: with a/l a link to /x/y, a/l/../f becomes a/f while
  // the system opens /x/f. Hence the SameFile test on the result.
  const std::string normal = absolute.lexically_normal().string();
  return SameFile(normal, path) ? normal : absolute.string();
}

// Whether the file a record names is there: its path through the resolver, a regular file.
bool FileExists(const std::string& storedPath, const platform::Environment& env) {
  struct stat st {};
  const std::string native = platform::ResolveDosPath(storedPath, env);
  return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Why a command stops: its exit code and the message for standard error.
struct Failed {
  int code;
  std::string message;
};
template <typename T>
using Or = platform::Result<T, Failed>;

// Says why the command stops and gives its exit code.
int Stop(const CommandIo& io, const Failed& failed) {
  io.err("zunousf: " + failed.message + "\n");
  return failed.code;
}

// The drop file the door reads: --drop-file, else line 1 of the door's configuration;
// nothing when neither tells.
Or<std::optional<userbase::DropFile>> DropFileOf(const CommandLine& c,
                                                 const platform::Environment& env) {
  using Found = std::optional<userbase::DropFile>;
  // An unknown word here is a usage error, while an unknown name in the configuration below just
  // leaves the drop file undecided.
  if (!c.dropFile.empty()) {
    userbase::DropFile file = userbase::DropFileFromName(c.dropFile);
    if (file == userbase::DropFile::kOther) {
      return Failed{kExitUsage, "--drop-file " + c.dropFile +
                                    ": not a drop file whose name line is known (DOOR32.SYS, "
                                    "DOOR.SYS, CHAIN.TXT, DORINFO1.DEF, SFDOORS.DAT)"};
    }
    return Found(file);
  }
  const std::string config = platform::ResolveDosPath(
      c.config.empty() ? kDefaultConfig : std::string_view(c.config), env);
  std::string text;
  try {
    text = platform::ReadWholeFile(config);
  } catch (const platform::RunTimeError& e) {
    if (c.config.empty()) return Found();  // no configuration here: --drop-file decides
    return Failed{kExitFailure, "the door's configuration " + config + ": " + e.what()};
  }
  std::string_view first = text;
  first = first.substr(0, first.find_first_of("\r\n"));
  userbase::DropFile file =
      userbase::DropFileFromName(kavrin::dropfiles::PrepareDropFilePath(first, env));
  if (file == userbase::DropFile::kOther) return Found();
  return Found(file);
}

// The user base --bbs names: its kind by its word, or found from the directory, which may be
// a DOS path as the interactive form takes Spitfire's ('C:\SF').
Or<userbase::UserBase> OpenUserBase(const BbsOption& option, const platform::Environment& env) {
  const std::string dir = platform::ResolveDosPath(option.dir, env);
  // A word BbsKindFromWord does not know leads to detection from the directory. Failed detection
  // is a usage error, as naming the kind settles it; a base that will not open is a failure.
  std::optional<userbase::BbsKind> kind = userbase::BbsKindFromWord(option.kindWord);
  if (!kind) {
    auto found = userbase::DetectBbsKind(dir);
    if (!found.ok()) {
      return Failed{kExitUsage, found.error().message + "; give --bbs KIND " + option.dir};
    }
    kind = found.value();
  }
  auto base = userbase::UserBase::Open(*kind, dir);
  if (!base.ok()) return Failed{kExitFailure, base.error().message};
  return std::move(base.value());
}

// The name a record holds, and which of the user's names it is, for the sysop.
struct RecordName {
  userbase::DropName name;
  const char* which;
};

// Precondition: c.bbs holds a value unless c.noUserCheck is set. The user is looked up before the
// drop file is determined, so an unknown user is reported first.
Or<RecordName> NameToStore(const CommandLine& c, const CommandIo& io) {
  if (c.noUserCheck) {
    // No table is consulted, so the alias field is just a filler; the typed name is both the
    // stored and the shown text. Add then reports: stored the name as typed "Sly":
    // --no-user-check.
    return RecordName{{userbase::NameField::kAlias, c.user, c.user, "--no-user-check"},
                      "the name as typed"};
  }
  auto base = OpenUserBase(*c.bbs, io.env);
  if (!base.ok()) return base.error();
  userbase::LookupResult user = base.value().Find(c.user);
  if (!user.ok()) return Failed{kExitFailure, user.error().message};
  auto dropFile = DropFileOf(c, io.env);
  if (!dropFile.ok()) return dropFile.error();
  auto chosen = ChooseStoredName(base.value().kind(), dropFile.value(), user.value(), c.name);
  if (!chosen.ok()) return Failed{kExitUsage, chosen.error().message};
  const userbase::BbsUser& u = user.value();
  const char* which = u.aliasInDropFile == u.realNameInDropFile             ? "the name"
                      : chosen.value().field == userbase::NameField::kAlias ? "the alias"
                                                                            : "the real name";
  return RecordName{chosen.value(), which};
}

int Add(const CommandLine& c, const CommandIo& io) {
  const std::string description = c.description.value_or("");
  boxfile::NewRecord record{.userName = c.user,
                            .path = Absolute(c.file),
                            .description = description,
                            .deleteAfterPickup = c.deleteAfter};
  // Tests the record with the name as typed, before the file or the user base is looked at; the
  // name the BBS writes replaces it further down.
  if (auto bad = boxfile::CheckNewRecord(record)) return Stop(io, {kExitUsage, bad->message});
  struct stat st {};
  if (::stat(c.file.c_str(), &st) != 0) {
    return Stop(io, {kExitFailure, c.file + ": " + std::strerror(errno) + "; no record written"});
  }
  if (!S_ISREG(st.st_mode)) {
    return Stop(io, {kExitFailure, c.file + " is " + platform::FileKindName(st.st_mode) +
                                       ", not a regular file; no record written"});
  }
  auto stored = NameToStore(c, io);
  if (!stored.ok()) return Stop(io, stored.error());
  const auto& [name, which] = stored.value();
  record.userName = name.bytes;
  auto appended = boxfile::AppendRecord(io.boxPath, record, io.env);
  if (!appended.ok()) return Stop(io, {kExitFailure, appended.error().message});
  io.err("zunousf: stored " + std::string(which) + " \"" + name.shown + "\": " + name.reason +
         (appended.value().form == RecordForm::kWholeNames
              ? "; written whole, too long for the fixed columns\n"
              : "\n"));
  return kExitSuccess;
}

std::string_view FormWord(RecordForm form) {
  switch (form) {
    case RecordForm::kFixedColumns:
      return "fixed";
    case RecordForm::kWholeNames:
      return "whole";
    case RecordForm::kNoRecord:
      break;
  }
  return "none";
}

std::string ListLine(const BoxEntry& e, const platform::Environment& env) {
  char head[64];
  // The longest case fits: a 64-bit number of 20 characters, two spaces, 8 tag digits, two spaces
  // and the closing zero make 33 bytes.
  std::snprintf(head, sizeof head, "%5lld  %s  ", e.lineNumber, LineTag(e.line).c_str());
  if (e.form == RecordForm::kNoRecord) return head + std::string("no record: ") + e.problem + "\n";
  return head + std::string(FileExists(e.path, env) ? "exists " : "MISSING") + "  " +
         (e.deleteAfterPickup ? "delete" : "keep  ") + "  " + Shown(e.userName) + "  " +
         Shown(e.path) + (e.description.empty() ? "" : "  " + Shown(e.description)) + "\n";
}

std::string JsonEntry(const BoxEntry& e, const platform::Environment& env) {
  std::string out = "{\"line\": " + std::to_string(e.lineNumber) + ", \"tag\": \"" +
                    LineTag(e.line) + "\", \"form\": \"" + std::string(FormWord(e.form)) + "\"";
  // A line that is no record gets its problem and its text in place of user, path and flags, so a
  // script must look at "form" first.
  if (e.form == RecordForm::kNoRecord) {
    return out + ", \"problem\": " + JsonString(e.problem) + ", \"text\": " + JsonString(e.line) +
           "}";
  }
  return out + ", \"user\": " + JsonString(e.userName) + ", \"path\": " + JsonString(e.path) +
         ", \"exists\": " + (FileExists(e.path, env) ? "true" : "false") +
         ", \"delete\": " + (e.deleteAfterPickup ? "true" : "false") +
         ", \"description\": " + JsonString(e.description) + "}";
}

// Every line of the box file; none when there is none.
Or<std::vector<BoxEntry>> Entries(const CommandIo& io) {
  auto listed = boxfile::ListBoxFile(io.boxPath);
  if (listed.ok()) return std::move(listed.value());
  // Just a missing file counts as an empty box; another problem stops the command, so a box that
  // cannot be read is not taken for an empty one.
  if (listed.error().problem == boxfile::BoxProblem::kMissing) {
    // Said, so that a command run in the wrong directory does not pass for an empty box.
    io.err("zunousf: no box file " + Absolute(io.boxPath) + " here: no record waits\n");
    return std::vector<BoxEntry>();
  }
  return Failed{kExitFailure, listed.error().message};
}

int List(const CommandLine& c, const CommandIo& io) {
  auto listed = Entries(io);
  if (!listed.ok()) return Stop(io, listed.error());
  const std::vector<BoxEntry>& entries = listed.value();
  if (!c.json) {
    for (const BoxEntry& e : entries) io.out(ListLine(e, io.env));
    return kExitSuccess;
  }
  io.out("[");
  for (size_t i = 0; i < entries.size(); ++i) {
    // The comma goes before each entry but the first, as JSON allows none after the last. No
    // entries give [] on one line.
    io.out((i == 0 ? "\n  " : ",\n  ") + JsonEntry(entries[i], io.env));
  }
  io.out(entries.empty() ? "]\n" : "\n]\n");
  return kExitSuccess;
}

int Remove(const CommandLine& c, const CommandIo& io) {
  auto listed = Entries(io);
  if (!listed.ok()) return Stop(io, listed.error());
  const std::vector<BoxEntry>& entries = listed.value();
  if (c.line > static_cast<long long>(entries.size())) {
    return Stop(io, {kExitFailure, "the box file " + io.boxPath + " has no line " +
                                       std::to_string(c.line) + " (it has " +
                                       std::to_string(entries.size()) + "); nothing removed"});
  }
  const BoxEntry& e = entries[static_cast<size_t>(c.line - 1)];
  const std::string tag = LineTag(e.line);
  bool removed = false;
  // Two guards against a box that changed since it was listed: the tag must match the line just
  // read, and RemoveBoxLine gets that line's bytes, so a later change ends as kLineChanged. Both
  // cases lead to the same message.
  if (platform::EqualsCaseBlind(tag, c.tag)) {
    auto done = boxfile::RemoveBoxLine(io.boxPath, c.line, e.line);
    if (!done.ok() && done.error().problem != boxfile::BoxProblem::kLineChanged) {
      return Stop(io, {kExitFailure, done.error().message});
    }
    removed = done.ok();
  }
  if (!removed) {
    return Stop(
        io, {kExitFailure, "line " + std::to_string(c.line) + " no longer holds the line " + c.tag +
                               " (it is " + tag + " now): nothing removed; see zunousf list"});
  }
  io.err("zunousf: removed line " + std::to_string(c.line) + " (" + tag + ")\n");
  return kExitSuccess;
}

int Check(const CommandLine& c, const CommandIo& io) {
  std::optional<userbase::UserBase> base;
  if (c.bbs) {
    // Opened before the box file is read, so a wrong --bbs stops the command before it reports a
    // line.
    auto opened = OpenUserBase(*c.bbs, io.env);
    if (!opened.ok()) return Stop(io, opened.error());
    base = std::move(opened.value());
  }
  auto listed = Entries(io);
  if (!listed.ok()) return Stop(io, listed.error());
  bool found = false;
  auto report = [&](const BoxEntry& e, const std::string& what) {
    io.out("line " + std::to_string(e.lineNumber) + " (" + LineTag(e.line) + "): " + what + "\n");
    found = true;
  };
  for (const BoxEntry& e : listed.value()) {
    if (e.form == RecordForm::kNoRecord) {
      report(e, "no record: " + e.problem);
      continue;
    }
    // The file and the user are tested separately, so one record can be reported twice. A failed
    // lookup is reported whatever its cause, and the loop goes on.
    if (!FileExists(e.path, io.env)) report(e, "the file " + Shown(e.path) + " is gone");
    if (base) {
      userbase::LookupResult user = base->Find(e.userName);
      if (!user.ok()) report(e, user.error().message);
    }
  }
  return found ? kExitFailure : kExitSuccess;
}

}  // namespace

std::string LineTag(std::string_view line) {
  // Starts from the FNV offset basis; each step XORs in a byte, then multiplies by the FNV prime,
  // wrapping modulo 2 to the 32nd. The one-byte line "a" gives e40c292c.
  uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : line) {
    hash ^= c;
    hash *= 16777619u;
  }
  // Eight digits and the closing zero; %08x keeps leading zeros, so a tag is 8 characters long.
  char out[9];
  std::snprintf(out, sizeof out, "%08x", hash);
  return out;
}

int RunCommand(const CommandLine& command, const CommandIo& io) {
  switch (command.action) {
    case Action::kAdd:
      return Add(command, io);
    case Action::kList:
      return List(command, io);
    case Action::kRemove:
      return Remove(command, io);
    case Action::kCheck:
      return Check(command, io);
    // The program's Main answers help and the interactive form itself, so neither reaches this
    // switch.
    default:
      return kExitUsage;
  }
}

}  // namespace zunousf
