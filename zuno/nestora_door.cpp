#include "zuno/nestora_door.h"

#include <unistd.h>

#include <limits>
#include <optional>
#include <vector>

#include "boxfile/box_file.h"
#include "kavrin/api/door_impl.h"
#include "kavrin/core/door_input.h"
#include "kavrin/core/door_start.h"
#include "kavrin/dropfiles/drop_file.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/settings.h"

namespace zuno {

// The setting that says what the BBS's relay does to the bytes (dsz reads it too).
constexpr std::string_view kRelaySetting = "KAVRIN_RELAY";

namespace {

using kavrin::Colour;
using kavrin::Kit;
using enum kavrin::Colour;
using namespace std::chrono_literals;

// Location codes of the door's own run-time failures.
constexpr int kSearchLocation = 200;
constexpr int kRemovalLocation = 210;
constexpr int kLogLocation = 220;

struct Protocol {
  char key;
  const char* name;
  const char* dszCommand;
};

constexpr Protocol kProtocols[] = {
    {'A', "Zmodem", "sz"},
    {'B', "Ymodem", "sb"},
    {'C', "Xmodem", "sx"},
};

// How long a menu waits for its key before it is written again.
constexpr std::chrono::seconds kMenuTimeLimit = 300s;

// After a failed transfer the receiver may still send its headers and cancels: the menu waits
// for the line to be quiet this long (and no longer than the most) before it takes a key.
constexpr long kLeftoversQuietMs = 1000;
constexpr long kLeftoversMostMs = 10000;

// The file name's room on the download screen: "File Name: " at column 20, up to column 80.
constexpr size_t kFileNameRoom = 80 - (20 + 11) + 1;

// The file name in the log line: a fixed record's with its padding before "on ", as the log
// always had it; a whole-name record's whole, one blank after it.
std::string LoggedFileName(const boxfile::BoxEntry& entry) {
  if (entry.form == boxfile::RecordForm::kWholeNames) return entry.fileName + " ";
  return entry.fileName;
}

// Once a call reports the session's end (the kit wrote the drop file back then), the door's
// flow is left for the end of the run.
void Go(const kavrin::Door& door, const kavrin::Status& status) {
  if (!status && status.error().code == kavrin::ErrorCode::kSessionEnded) {
    throw kavrin::ProgramEnd{door.exitCode()};
  }
}

// A text at a position on black, as every door text is written: as it is, no colour codes.
void Show(kavrin::Door& door, const std::string& text, Colour colour, int row, int column) {
  Go(door, door.PrintAt(row, column, text, {.foreground = colour, .codes = false}));
}

// The one-key menus: the prompt at row 20, column 30, the key echoed in light magenta; "-1"
// when the time ran out, as the kit's input gives it.
std::string AskKey(kavrin::Door& door) {
  kavrin::Result<std::string> key = door.ReadLine({.maxLength = 1,
                                                   .timeout = kMenuTimeLimit,
                                                   .promptColour = kBrightWhite,
                                                   .echoColour = kLightMagenta,
                                                   .row = 20,
                                                   .column = 30,
                                                   .endWhenFull = true});
  if (!key && key.error().code == kavrin::ErrorCode::kTimedOut) return "-1";
  Go(door, key ? kavrin::Status() : kavrin::Status(key.error()));
  return platform::UpperCase(*key);
}

class NestoraDoor {
 public:
  // What the interface does not offer (the session's record, the local screen alone, the
  // transfer with the door's own command) the door takes from the kit inside the door.
  NestoraDoor(kavrin::Door& door, DoorSettings settings)
      : door_(door), kit_(door.impl().kit), settings_(std::move(settings)) {}

  void Run() {
    Session& s = kit_.session;
    s.StatusLineOff = 1;
    ClearScreen();
    if (s.AnsiEnabled == 0) {
      ClearScreen();
      End(kavrin::Farewell::kSay);
    }
    dszCommand_ = "sz";
    ClearScreen();
    ClearLocalScreen();  // the title file starts at the top left locally too
    ShowScreenFile("NESTO1.DAT");
    Show(door_, "Version: ", kLightBlue, 6, 35);
    Show(door_, s.DoorVersion, kCyan, 6, 45);
    Show(door_, "Checking Your Nestora!", kLightRed, 10, 5);

    protocolName_ = "Zmodem";
    found_ = FindWaitingRecord();
    if (!found_) {
      Show(door_, "Your Have No Private Files Waiting!", kLightRed, 10, 30);
      End(kavrin::Farewell::kNone);
    }
    Show(door_, "You Have A Private File Waiting!", kYellow, 10, 30);
    Go(door_, door_.PressEnter());
    for (;;) {
      DownloadScreen();
      MenuUntilChosen();
    }
  }

 private:
  using Session = kavrin::Session;

  // The session's end by the door: the drop file written back, then out of the door's flow.
  [[noreturn]] void End(kavrin::Farewell farewell) {
    door_.End(farewell);
    throw kavrin::ProgramEnd{door_.exitCode()};
  }

  // The caller's record. A box file that does not exist yet (a fresh install, before the
  // utility's first append) means that nothing waits, and so does something in its place that
  // is no file (a directory, a FIFO); one that exists and cannot be read is an error. The sysop
  // still learns of the missing file: a door started in the wrong directory shows itself at once.
  std::optional<boxfile::BoxEntry> FindWaitingRecord() {
    platform::FileResult<std::optional<boxfile::BoxEntry>> found = boxfile::TryFindBoxRecord(
        boxfile::BoxFilePath(boxfile::kSearchName), kit_.session.UserName, kSearchLocation);
    if (found.ok()) return found.value();
    const platform::FileError& error = found.error();
    if (error.notRegular) {
      kavrin::TellSysop(kit_, std::string(error.failure.what()) + ": no record waiting");
    } else if (error.failure.number() == platform::kFileNotFound) {
      kavrin::TellSysop(kit_, std::string(boxfile::kSearchName) + " not found in " +
                                  platform::CurrentDirectory() + ": no record waiting");
    } else {
      error.Throw();
    }
    return std::nullopt;
  }

  void ClearScreen() { Go(door_, door_.Clear(kBlack)); }

  // The sysop's screen alone: the output area blanked, the cursor at its top left.
  void ClearLocalScreen() {
    kit_.screen.SetColour(platform::kNormalAttr);
    kit_.screen.ClearWindow();
  }

  // A missing screen has told the caller "File not found!"; the door goes on.
  void ShowScreenFile(const char* name) { Go(door_, door_.ShowFile(name)); }

  void DownloadScreen() {
    ClearScreen();
    Show(door_, "Ready to send your file!", kLightCyan, 9, 20);
    // A fixed record's name with its padding; a longer one cut where the row ends.
    // The sysop's texts as text: an escape sequence in them reaches the caller as characters.
    Show(door_, "File Name: " + platform::ShownAsText(found_->fileName.substr(0, kFileNameRoom)),
         kLightRed, 10, 20);
    Show(door_, "Description: " + platform::ShownAsText(found_->description.substr(0, 20)),
         kLightRed, 11, 20);
    Show(door_, "Protocol: ", kLightMagenta, 12, 20);
    Show(door_, protocolName_, kBrightWhite, 12, 30);
  }

  // The menu under the download screen, asked again for any other key or the time-out;
  // returns when the download screen is to be drawn anew.
  void MenuUntilChosen() {
    // The keys are offered once the line is quiet: the download screen stands meanwhile.
    if (leftovers_) {
      kit_.Refresh();
      kavrin::DropInputUntilQuiet(kit_, kLeftoversQuietMs, kLeftoversMostMs);
      leftovers_ = false;
    }
    for (;;) {
      Show(door_, "Press (C) to Change Protocols", kBrightWhite, 17, 20);
      Show(door_, "Press (D) to Download File", kBrightWhite, 18, 20);
      Show(door_, "Press (R) to Retrun to BBS", kBrightWhite, 19, 20);
      std::string key = AskKey(door_);
      if (key == "R") End(kavrin::Farewell::kNone);
      if (key == "D") {
        if (Pickup()) End(kavrin::Farewell::kNone);
        return;
      }
      if (key == "C") {
        ProtocolScreen();
        return;
      }
    }
  }

  void ProtocolScreen() {
    for (;;) {
      ClearScreen();
      ShowScreenFile("PRO.DAT");
      std::string key = AskKey(door_);
      for (const Protocol& p : kProtocols) {
        if (key == std::string(1, p.key)) {
          dszCommand_ = p.dszCommand;
          protocolName_ = p.name;
        }
      }
      if (!key.empty()) return;
    }
  }

  // Sends the file (or, locally, shows where it lies), then removes the record, counts the
  // download, deletes the file and logs. False when the transfer failed and the download
  // screen comes again.
  bool Pickup() {
    Session& s = kit_.session;
    const bool local = platform::UpperCase(s.BaudRate) == "LOCAL";
    if (local) {
      Show(door_, "File is Located at: " + platform::ShownAsText(found_->directory), kYellow, 20,
           20);
    } else {
      if (NoFileThroughTheRelay()) return false;
      Show(door_, "Ready to Send VIA " + protocolName_, kYellow, 20, 20);
      std::vector<std::string> command = TransferArguments(s.ComPort, dszCommand_, found_->path);
      kit_.child.TrapChildExit();
      kit_.terminal.HandOver();
      platform::ChildEnd end = kit_.child.RunOnLine(command, kit_.comm, ConsoleForTransfer());
      kit_.terminal.TakeBack(kit_.screen);
      ClearLocalScreen();
      if (kit_.child.ChildExitCode() == 1) {
        kavrin::TellSysop(kit_, "the " + protocolName_ + " send of " + command.back() + " to " +
                                    s.UserName + " failed: " + TransferFailure(end));
        leftovers_ = true;
        return false;
      }
    }
    // The record goes first and the count with it: whatever fails after this (the file's
    // deletion, the log) leaves at worst a file without a record, never a record offering a
    // file that is gone or a download the drop file does not count.
    boxfile::RemoveBoxRecord(boxfile::BoxFilePath(), *found_, kRemovalLocation);
    // A count that the drop file gave at its largest stays there rather than wrapping round.
    if (platform::UpperCase(settings_.CountDownload) == "YES" &&
        s.Downloads < std::numeric_limits<int32_t>::max()) {
      ++s.Downloads;
    }
    // A local pickup has just shown the sysop where the file lies: it stays there.
    if (!local && found_->deleteAfterPickup) boxfile::DeletePickedUpFile(*found_, kit_.environment);
    platform::File log = platform::File::Open(
        platform::ResolveDosPath(settings_.LogFilePath, kit_.environment),
        platform::OpenMode::kAppend, kLogLocation);
    log.WriteAll(
        PickupLogLines(s.UserName, LoggedFileName(*found_), platform::DateText(kit_.clock.Now())));
    log.Close();
    return true;
  }

  // A relay that re-encodes every byte for a UTF-8 caller (KAVRIN_RELAY=utf-8) lets no file
  // through: the caller is told so, and the sysop why, instead of a transfer that must fail.
  bool NoFileThroughTheRelay() {
    const platform::SettingValue relay = platform::ReadSetting(
        kit_.environment, platform::SettingNamed(kRelaySetting));
    if (relay.chosen != "utf-8") return false;
    Show(door_, "Sorry, files cannot be sent to a UTF-8 terminal here.", kYellow, 20, 20);
    Show(door_, "Call again with SyncTERM or another CP437 terminal.", kYellow, 21, 20);
    kavrin::TellSysop(kit_, std::string(kRelaySetting) +
                                "=utf-8: the BBS re-encodes the bytes "
                                "for the caller, so no file can be sent to " +
                                kit_.session.UserName);
    Go(door_, door_.PressEnter());
    return true;
  }

  // Why the transfer failed, for the sysop: the transfer program's own reason when it gave one.
  std::string TransferFailure(const platform::ChildEnd& end) const {
    if (!kit_.child.FailureReason().empty()) return kit_.child.FailureReason();
    switch (end.kind) {
      case platform::ChildEnd::Kind::kNotStarted:
        return end.message + " (install dsz on the door's PATH)";
      case platform::ChildEnd::Kind::kSignalled:
        return "dsz was ended by signal " + std::to_string(end.status);
      case platform::ChildEnd::Kind::kExited:
        break;
    }
    return "dsz ended with exit code " + std::to_string(end.status);
  }

  // Where the transfer program's messages go: the sysop's terminal; without one the door's
  // standard error, the BBS's log, unless that is the caller's line; else nowhere.
  int ConsoleForTransfer() {
    if (kit_.terminal.Present()) return kit_.terminal.Descriptor();
    if (!kavrin::StandardErrorIsCallers(kit_)) return STDERR_FILENO;
    if (!devNull_.IsOpen()) {
      devNull_ = platform::File::Open("/dev/null", platform::OpenMode::kAppend);
    }
    return devNull_.fd();
  }

  kavrin::Door& door_;
  Kit& kit_;
  DoorSettings settings_;
  platform::File devNull_;
  bool leftovers_ = false;  // a transfer failed: the receiver may still be sending
  std::string protocolName_ = "Zmodem";
  std::string dszCommand_ = "sz";
  std::optional<boxfile::BoxEntry> found_;
};

}  // namespace

platform::Result<DoorSettings, ConfigurationItemsMissing> ParseDoorSettings(
    std::string_view contents) {
  contents = contents.substr(0, contents.find('\x1a'));  // end of file for DOS editors
  // CR LF, LF and a lone CR each end a line, as the kit reads the same file.
  std::string text;
  text.reserve(contents.size());
  for (size_t i = 0; i < contents.size(); ++i) {
    const bool crLf = contents[i] == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n';
    if (!crLf) text += contents[i] == '\r' ? '\n' : contents[i];
  }
  contents = text;
  // Lines 1 to 4 are the kit's, read as whole lines, so a BBS name such as "Lakeside BBS,
  // Inc." keeps its comma; the door's own items start at line 5.
  size_t kitLines = 0;
  size_t start = 0;
  while (kitLines < 4 && start < contents.size()) {
    size_t lf = contents.find('\n', start);
    start = (lf == std::string_view::npos) ? contents.size() : lf + 1;
    ++kitLines;
  }
  std::vector<std::string> items;
  std::string current;
  bool inItem = false;
  auto finish = [&] {
    items.push_back(kavrin::dropfiles::Trim(current));
    current.clear();
    inItem = false;
  };
  for (char c : contents.substr(start)) {
    if (c == ',' || c == '\n') {
      if (c == ',' || inItem || !current.empty())
        finish();
      else
        items.push_back("");
      continue;
    }
    inItem = true;
    current += c;
  }
  if (inItem) finish();
  if (kitLines < 4 || items.size() < 2) {
    return ConfigurationItemsMissing{"the configuration file has " +
                                     std::to_string(kitLines + items.size()) +
                                     " items; the door needs six (the BBS log and download "
                                     "counting are items 5 and 6)"};
  }
  return DoorSettings{items[0], items[1]};
}

std::vector<std::string> TransferArguments(int port, std::string_view dszCommand,
                                           std::string_view path) {
  // The port follows "dSZ" after one blank, but a negative number comes without one, so it
  // joins the program's name, as the command text always had it.
  std::vector<std::string> argv;
  if (port < 0) {
    argv.push_back("dSZ" + std::to_string(port));
  } else {
    argv = {"dSZ", std::to_string(port)};
  }
  argv.emplace_back(dszCommand);
  argv.emplace_back(path);
  return argv;
}

std::string VisibleInLog(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += '^';
      shown += static_cast<char>(byte ^ 0x40);  // 0x1B is ^[, 0x00 ^@, 0x7F ^?
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string PickupLogLines(std::string_view userName, std::string_view fileName,
                           std::string_view date) {
  return "    ** Nestora ** " + VisibleInLog(userName) + "  Downloaded " + VisibleInLog(fileName) +
         "on " + VisibleInLog(date) + "\r\n" + "    --------------------------\r\n";
}

std::optional<ConfigurationItemsMissing> RunNestora(kavrin::Door& door,
                                                    const kavrin::DoorCommandLine& commandLine) {
  Kit& kit = door.impl().kit;
  std::optional<ConfigurationItemsMissing> problem;
  std::optional<DoorSettings> settings;
  // The door's own items are read once the kit has the drop file and the line, before the
  // caller's terminal is asked anything: a configuration without them ends the door there.
  // They come from the bytes the kit read; a local session's kit reads no configuration.
  auto readSettings = [&] {
    const bool read = !kit.ConfigurationPath.empty();
    const std::string configPath = read ? kit.ConfigurationPath
                                        : platform::ResolveDosPath(
                                              kavrin::ConfigurationFileName(commandLine.tail),
                                              kit.environment);
    platform::FileResult<std::string> contents =
        read ? platform::FileResult<std::string>(kit.ConfigurationText)
             : platform::TryReadWholeFile(configPath);
    if (!contents.ok()) {
      problem = ConfigurationItemsMissing{std::string("cannot read the configuration file: ") +
                                          contents.error().failure.what()};
      return false;
    }
    platform::Result<DoorSettings, ConfigurationItemsMissing> parsed =
        ParseDoorSettings(contents.value());
    if (!parsed.ok()) {
      problem =
          ConfigurationItemsMissing{platform::FullPath(configPath) + ": " + parsed.error().reason};
      return false;
    }
    settings = std::move(parsed.value());
    return true;
  };
  kavrin::Status started = door.impl().Start({.name = kDoorName, .version = kDoorVersion},
                                             commandLine, readSettings);
  if (problem) {
    door.impl().LeaveWithoutEnd();
    return problem;
  }
  if (!started) return std::nullopt;
  (void)door.impl().Run([&] { NestoraDoor(door, std::move(*settings)).Run(); });
  return std::nullopt;
}

}  // namespace zuno
