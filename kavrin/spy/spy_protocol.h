// The spy's wire: the frames that pass between a door's spy socket and kavrin-spy, and
// nothing else. Both sides build and read them here; sockets and terminals are not this
// module's business.
//
// The door sends its local screen as cells, not as terminal output. The spy then draws them
// for its own terminal exactly as the console does (UTF-8 glyphs or raw code page 437, per
// its locale), can lay a note over the bottom row and put back what it covered, and redraws
// a terminal it lost without asking the door; the door keeps no terminal state per spy, only
// a copy of the cells it last sent, and cannot pass anything the caller sent except as
// cells.
//
// A frame: one type byte, the payload's length in two bytes (high byte first), the payload.
//
// Door to spy:
//   'I' info, the first frame on every connection: fields, each a length byte and its bytes:
//       protocol version ("1"), node, program, caller's name (code page 437), minutes left,
//       seconds the session has run, the door's process id; numbers in decimal.
//   'S' the whole screen: cursor row, cursor column, cursor shown (0 or 1), bells to ring,
//       then the 2000 cells row by row, each a code page 437 byte and an attribute byte.
//   'U' what changed since the last 'S' or 'U': the same four bytes, then runs, each a row,
//       a column, a count and that many cells; a run stays within its row.
//   'M' a note for the sysop (code page 437 text), e.g. why a key did nothing over a spy.
//   'E' the session ended (code page 437 text); the door closes the connection after it.
// A spy that fell behind gets an 'S' again, never the updates it missed.
//
// Spy to door:
//   'A' attach; payload "utf-8" or "cp437", the character set the spy's terminal types in.
//       The door answers with 'S' and from then on 'U' and 'M'; its keys are sysop keys.
//   'K' keys: the bytes the spy's terminal sent; the door decodes them as console keys.
// A connection that only wants 'I' (the listing) closes after reading it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace kavrin::spy {

inline constexpr char kInfoFrame = 'I';
inline constexpr char kScreenFrame = 'S';
inline constexpr char kUpdateFrame = 'U';
inline constexpr char kNoteFrame = 'M';
inline constexpr char kEndFrame = 'E';
inline constexpr char kAttachFrame = 'A';
inline constexpr char kKeysFrame = 'K';

inline constexpr std::string_view kProtocolVersion = "1";
inline constexpr std::string_view kUtf8Keys = "utf-8";
inline constexpr std::string_view kCp437Keys = "cp437";

inline constexpr size_t kFrameHeader = 3;
inline constexpr size_t kMaxPayload = 0xFFFF;

struct Frame {
  char type = 0;
  std::string payload;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// Appends one frame to `out`; a payload beyond kMaxPayload is cut there.
void AppendFrame(std::string& out, char type, std::string_view payload);
std::string EncodeFrame(char type, std::string_view payload);

// Splits a byte stream into frames, whatever pieces it arrives in.
class FrameReader {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole frame, or nothing while it is still incomplete.
  std::optional<Frame> Next();
  // Bytes held that are not yet a whole frame.
  size_t Pending() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  size_t start_ = 0;
};

// What the listing shows of a session.
struct SpyInfo {
  int node = 0;
  std::string program;
  std::string caller;  // code page 437
  int minutesLeft = 0;
  long secondsRunning = 0;
  long pid = 0;
  friend bool operator==(const SpyInfo&, const SpyInfo&) = default;
};

std::string EncodeInfo(const SpyInfo& info);
// Nothing when the payload is not an info of this protocol version.
std::optional<SpyInfo> DecodeInfo(std::string_view payload);

// The screen as it travels: the cells, the cursor and its visibility.
struct ScreenCells {
  std::array<platform::Cell, platform::kScreenCells> cells{};
  int cursorRow = 1;
  int cursorCol = 1;
  bool cursorVisible = true;

  platform::Cell& At(int row, int col) {
    return cells[static_cast<size_t>(row - 1) * platform::kScreenCols +
                 static_cast<size_t>(col - 1)];
  }
  const platform::Cell& At(int row, int col) const {
    return cells[static_cast<size_t>(row - 1) * platform::kScreenCols +
                 static_cast<size_t>(col - 1)];
  }
  friend bool operator==(const ScreenCells&, const ScreenCells&) = default;
};

// The screen's cells and cursor as they stand now.
ScreenCells Snapshot(const platform::Screen& screen);

// The frame that brings a spy from `before` (nothing: it has no screen yet) to `now`, ringing
// `bells`: an 'S' without `before` or when the changes would not be smaller, else a 'U';
// nothing when there is nothing to tell.
std::optional<Frame> ScreenFrame(const ScreenCells* before, const ScreenCells& now, int bells);

// Applies an 'S' or 'U' payload to `cells` and adds its bells to `bells`. False (and `cells`
// possibly half changed) when the payload is malformed; the spy then gives the door up.
bool ApplyScreenFrame(const Frame& frame, ScreenCells& cells, int& bells);

}  // namespace kavrin::spy
