/// @file kavrin/door.h
/// @brief A BBS door in C++: start a session, talk to the caller, send a file, end.
///
/// A door is one kavrin::Door. It starts from the door's command line the way a BBS starts a
/// door (the configuration file, then `/FD`, `LOCAL`), reads the BBS's drop file, opens the
/// caller's line (a serial device, standard input and output, or the socket DOOR32.SYS names,
/// with telnet) and asks the caller's terminal for ANSI and UTF-8. From then on the kit keeps
/// the session by itself while the door waits for the caller: the time limit, the keyboard
/// time-out, a lost carrier, the status line on the sysop's console, the sysop's keys (more or
/// less time, chat, shell, F8 to send the caller back), and the spy socket that `kavrin-spy`
/// attaches to. The door writes nothing for any of this.
///
/// **How a session ends.** The door ends it with End(), or the kit ends it: time up, the caller
/// idle for too long, the carrier lost, the sysop's F8, a run-time error. Either way the drop
/// file is written back exactly once, at that moment, and the caller's line is given back to
/// the BBS. From then on every call returns at once with ErrorCode::kSessionEnded (output calls
/// do nothing), ended() is true and reason() says why: the door leaves its loops and returns
/// exitCode() from `main`. A Door destroyed while its session runs ends it as End(Farewell::kNone)
/// does, so a door that returns early or throws still hands the drop file back.
///
/// Text is code page 437, the BBS's character set, whatever the caller's terminal speaks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kavrin/caller.h"
#include "kavrin/export.h"
#include "kavrin/result.h"

namespace kavrin {

/// The sixteen colours of the PC text screen, in its own order; 8 to 15 are the bright forms of
/// 0 to 7. Backgrounds use 0 to 7 (a bright background counts as its normal form).
enum class Colour : uint8_t {
  kBlack,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kWhite,
  kDarkGrey,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kBrightWhite,
};

/// How text is written. What a call leaves out: bright white on black, at the cursor, with the
/// colour codes read.
///
/// The colour codes: a text between two of the same code character is drawn in that
/// character's colour, the rest in `foreground`: `@` light cyan, `^` light red, `|` light
/// magenta, `{` yellow, `}` bright white, `~` light blue, `` ` `` light green. A `*` before the
/// first of the pair takes the colour's dark form, a `%` makes the section blink, `%*` both:
/// `"Welcome, @Jane@! You have *^3^ minutes."`.
struct Style {
  Colour foreground = Colour::kBrightWhite;  ///< the text's colour
  Colour background = Colour::kBlack;        ///< behind the text, 0 to 7
  bool blink = false;                        ///< the whole text blinks
  bool centre = false;   ///< centred on its row (a text of at most 80 characters)
  bool newLine = false;  ///< the line is ended after the text
  bool codes = true;     ///< the colour codes above are read; false writes the text as it is
  bool beep = false;     ///< the caller's terminal beeps after the text
};

/// How ReadLine() asks. What a call leaves out: any length, any character, echoed in light
/// green, no time-out (the kit's keyboard time-out of five minutes still ends the session).
struct LineOptions {
  int maxLength = 0;                ///< the longest answer; 0: no limit. Further keys are refused.
  std::string_view allowed{};       ///< the characters the caller may type; empty: every one
  bool echo = true;                 ///< false: the caller types blind (a password)
  std::chrono::seconds timeout{0};  ///< the whole answer's time; 0: none
  std::string_view prompt{};        ///< written first, colour codes read
  Colour promptColour = Colour::kLightCyan;  ///< the prompt's colour outside its codes
  Colour echoColour = Colour::kLightGreen;   ///< what the caller types shows in this colour
  int row = 0;     ///< where the prompt starts, 1 to 23; 0: the cursor's row
  int column = 0;  ///< 1 to 80; 0: the cursor's column
  /// The answer ends by itself once it holds `maxLength` characters, without Enter: a
  /// one-key field. False: further keys are refused until Enter.
  bool endWhenFull = false;
};

/// How ShowFile() shows a file. What a call leaves out: the whole file at once.
struct ShowOptions {
  bool pause = false;  ///< stop after each screenful and ask the caller whether to go on
};

/// The file-transfer protocols, each sent by `dsz` (lrzsz behind it).
enum class Protocol : uint8_t { kZmodem, kYmodem, kXmodem };

/// Whether End() says goodbye ("Thank you for using <door>", "Please wait while <BBS>
/// reloads.") before the caller goes back to the BBS.
enum class Farewell : bool { kNone = false, kSay = true };

/// Why the session ended.
enum class EndReason : uint8_t {
  kRunning,      ///< it has not ended
  kByDoor,       ///< the door called End()
  kSysop,        ///< the sysop sent the caller back (F8)
  kTimeUp,       ///< the caller's time ran out
  kInactivity,   ///< no key for the kit's keyboard time-out
  kCarrierLost,  ///< the caller hung up (or the BBS ended the door with a signal)
  kError,        ///< a run-time error (logged in KAVRIN.ERR in the door's directory)
  kStartFailed,  ///< the session could not start (the reason is on standard error)
};

/// The door's own name and version: shown on the sysop's status line and in the farewell.
struct DoorInfo {
  std::string_view name{};     ///< the door's name, "Thank you for using <name>"
  std::string_view version{};  ///< the door's version, on the status line
  bool statusLine = true;      ///< rows 24 and 25 of the sysop's console show the kit's status line
};

/// Where the caller is, for a door with its own command line.
enum class LineChoice : uint8_t {
  kFromDropFile,  ///< the drop file's port: a serial device, or DOOR32.SYS's socket
  kStandardIo,    ///< the connection the BBS hands over on standard input and output (`/FD`)
  kLocal,         ///< no caller: the sysop at the console, no drop file read (`LOCAL`)
};

/// Start-up for a door that reads its own command line.
struct StartOptions {
  DoorInfo door{};  ///< the door's name and version
  /// The door's configuration file, a DOS or native path without blanks. Its lines: 1 the
  /// drop file's path (`%PCBDRIVE%`, `%PCBDIR%`, `%PCBNODE%`, `%WCNODEID%` from the
  /// environment), 2 the BBS's name, 3 and 4 the sysop's first and last name; the door may
  /// keep its own lines after those.
  std::string configFile{};
  LineChoice line = LineChoice::kFromDropFile;  ///< where the caller is
  /// The drop file's path in place of the configuration's line 1 (prepared the same way);
  /// empty: line 1. For a BBS that names a drop file per node on the door's command line.
  std::string dropFile{};
};

/// One door session. Move-only; see the file's description for how it ends.
class KAVRIN_API Door {
 public:
  /// Starts from the command line as the BBS gives it:
  /// `door CONFIG-FILE [/FD] [/N] [LOCAL] [DROPFILE=PATH]` (the words in any case;
  /// `DROPFILE=` names the drop file in place of the configuration's line 1, one argument,
  /// blanks and all), with the `KAVRIN_*` settings of the environment as the README lists them. A
  /// start that fails gives a Door that has already ended (reason() EndReason::kStartFailed, the
  /// cause on standard error), never an exception.
  static Door Start(int argc, const char* const* argv, const DoorInfo& door);
  /// Starts from options instead of a command line.
  static Door Start(const StartOptions& options);

  /// Takes the session over; `other` is left without one, to be destroyed or assigned only.
  Door(Door&& other) noexcept;
  /// Ends this door's own session (as the destructor does), then takes `other`'s over.
  Door& operator=(Door&& other) noexcept;
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;
  /// Ends a session still running as End(Farewell::kNone) does.
  ~Door();

  /// The caller, the line and the BBS as of now.
  kavrin::Caller caller() const;
  /// The caller's time left, as of now.
  std::chrono::minutes timeLeft() const;
  /// True once the session is over (see the file's description).
  bool ended() const;
  /// Why the session ended; EndReason::kRunning while it runs.
  EndReason reason() const;
  /// What `main` returns: the kit's exit code for the session's end, 0 for every end the kit
  /// makes (a BBS logs a door's other codes as a crash), a failed start included.
  int exitCode() const;

  /// Writes text at the cursor to the caller and the sysop's screen.
  Status Print(std::string_view text, const Style& style = {});
  /// Writes text at a row (1 to 23) and column (1 to 80). ErrorCode::kInvalidArgument outside.
  Status PrintAt(int row, int column, std::string_view text, const Style& style = {});
  /// Ends the current line `count` times.
  Status NewLine(int count = 1);
  /// Clears the screen to a background colour and puts the cursor at the top left.
  Status Clear(Colour background = Colour::kBlack);
  /// Sends a text or ANSI picture file as it is, resolved as every DOS or native path is. The
  /// caller stops it with Q, X or the space bar, the sysop with any key. A missing file shows
  /// "File not found!" to the caller and gives ErrorCode::kFileNotFound.
  Status ShowFile(std::string_view path);
  /// ShowFile() with options: with `pause`, after each page of 22 lines the caller is asked
  /// "More? (Y)es, (N)o, (=) non-stop" below it; N, Q or X stops the show, = shows the rest
  /// without pausing, any other key the next page. The question is wiped before the next page,
  /// in the colour the file left. Lines are counted by their line ends, so pausing is for text
  /// files; an ANSI picture that places its own cursor is best shown without.
  Status ShowFile(std::string_view path, const ShowOptions& options);
  /// "Press (ENTER) to Continue" on row 23, and a wait for a key.
  Status PressEnter();

  /// Waits for one key from the caller or the sysop's keyboard: its code page 437 character,
  /// `'\\r'` for Enter. `timeout` 0 waits as long as the session lasts; else ErrorCode::kTimedOut
  /// once it has passed (to the second).
  [[nodiscard]] Result<char> ReadKey(std::chrono::seconds timeout = std::chrono::seconds{0});
  /// Reads a line the caller types, with echo and backspace; Enter ends it.
  [[nodiscard]] Result<std::string> ReadLine(const LineOptions& options = {});
  /// A hot-key menu: writes `prompt` (colour codes read) and waits for one of `keys`, letters
  /// taken in either case; other keys are ignored. Gives the key as written in `keys`.
  [[nodiscard]] Result<char> Menu(std::string_view prompt, std::string_view keys,
                                  std::chrono::seconds timeout = std::chrono::seconds{0});

  /// Sends a file to the caller with `dsz` (found on PATH) and lrzsz. The time the transfer takes
  /// counts against the caller's; a hang-up during it ends the session. dsz's messages go to the
  /// sysop's console, else to standard error unless that is the caller's line.
  /// ErrorCode::kTransferFailed with dsz's reason when it failed (what the caller's receiver
  /// still sends then is dropped, never taken for keys), ErrorCode::kNoCallerLine in a local
  /// session.
  Status SendFile(std::string_view path, Protocol protocol = Protocol::kZmodem);

  /// Ends the session: the farewell if asked for, the drop file written back, the line left
  /// connected for the BBS. Does nothing once the session has ended.
  void End(Farewell farewell = Farewell::kSay);

  /// The kit's inner state, for Kavrin's own programs; not part of the interface.
  struct Impl;
  /// Kavrin's own programs: the session behind this door.
  Impl& impl() { return *impl_; }

 private:
  explicit Door(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavrin
