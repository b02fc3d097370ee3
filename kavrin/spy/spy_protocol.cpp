/*
 * Turns session details and screens into length-prefixed frames and back. The sending side passes
 * a Snapshot and the cells it last sent to ScreenFrame; the receiving side feeds bytes to
 * FrameReader and hands each frame to DecodeInfo or ApplyScreenFrame. An update holds only
 * differences, so it must be applied to the same cells it was computed from, in the order sent.
 * Encoders cut text to what the length bytes can express, and decoders check lengths before
 * reading.
 */
#include "kavrin/spy/spy_protocol.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace kavrin::spy {

namespace {

using platform::kScreenCols;
using platform::kScreenRows;

constexpr size_t kCursorBytes = 4;  // row, column, shown, bells
constexpr size_t kRunHeader = 3;    // row, column, count
constexpr size_t kScreenPayload = kCursorBytes + 2 * size_t{platform::kScreenCells};
constexpr size_t kInfoFields = 7;

char Byte(int value) { return static_cast<char>(static_cast<unsigned char>(value)); }
// char may be signed; without the cast a byte such as 0xFF would read as -1 instead of 255.
int Unsigned(char c) { return static_cast<unsigned char>(c); }

void AppendField(std::string& out, std::string_view field) {
  // The length travels in one byte, so longer text is cut to 255 bytes.
  field = field.substr(0, 255);
  out += Byte(static_cast<int>(field.size()));
  out.append(field);
}

void AppendCursor(std::string& out, const ScreenCells& now, int bells) {
  out += Byte(now.cursorRow);
  out += Byte(now.cursorCol);
  out += Byte(now.cursorVisible ? 1 : 0);
  // 300 bells are sent as 255; an unclamped value would wrap to 44.
  out += Byte(std::clamp(bells, 0, 255));
}

void AppendCell(std::string& out, platform::Cell cell) {
  out += static_cast<char>(cell.ch);
  out += static_cast<char>(cell.attr);
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so ptr == end refuses text such as 12x.
  return error == std::errc() && ptr == end && !text.empty();
}

// A run of changed cells within one row; single unchanged cells between changes join the run,
// since a new run's header costs more than the cell.
struct Run {
  int row, col, count;
};

// Scans each row from the left. With changes in columns 5, 7, 8 and 11, the run starts at 5, takes
// in the unchanged 6, and ends at 8 because 9 and 10 are both unchanged: column 5, count 4. Column
// 11 then starts a run of its own.
std::vector<Run> ChangedRuns(const ScreenCells& before, const ScreenCells& now) {
  std::vector<Run> runs;
  for (int row = 1; row <= kScreenRows; ++row) {
    int col = 1;
    while (col <= kScreenCols) {
      if (before.At(row, col) == now.At(row, col)) {
        ++col;
        continue;
      }
      int last = col;
      int next = col + 1;
      while (next <= kScreenCols) {
        if (!(before.At(row, next) == now.At(row, next))) {
          last = next++;
        } else if (next + 1 <= kScreenCols &&
                   !(before.At(row, next + 1) == now.At(row, next + 1))) {
          last = next + 1;
          next += 2;
        } else {
          break;
        }
      }
      runs.push_back({row, col, last - col + 1});
      col = last + 1;
    }
  }
  return runs;
}

bool ReadCursor(std::string_view payload, ScreenCells& cells, int& bells) {
  if (payload.size() < kCursorBytes) return false;
  int row = Unsigned(payload[0]), col = Unsigned(payload[1]), shown = Unsigned(payload[2]);
  // Everything is checked before the first assignment, so a refused cursor leaves cells and bells
  // untouched.
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols || shown > 1) return false;
  cells.cursorRow = row;
  cells.cursorCol = col;
  cells.cursorVisible = shown == 1;
  bells += Unsigned(payload[3]);
  return true;
}

}  // namespace

void AppendFrame(std::string& out, char type, std::string_view payload) {
  payload = payload.substr(0, kMaxPayload);
  out += type;
  out += Byte(static_cast<int>(payload.size() >> 8));
  out += Byte(static_cast<int>(payload.size() & 0xFF));
  out.append(payload);
}

std::string EncodeFrame(char type, std::string_view payload) {
  std::string out;
  AppendFrame(out, type, payload);
  return out;
}

std::optional<Frame> FrameReader::Next() {
  std::string_view rest = std::string_view(buffer_).substr(start_);
  if (rest.size() < kFrameHeader) return std::nullopt;
  // High byte first: 0x0F, 0xA4 gives 15 * 256 + 164 = 4004.
  size_t length = static_cast<size_t>(Unsigned(rest[1]) << 8 | Unsigned(rest[2]));
  if (rest.size() < kFrameHeader + length) return std::nullopt;
  // The payload is copied out because the clear or erase below invalidates rest.
  Frame frame{rest[0], std::string(rest.substr(kFrameHeader, length))};
  start_ += kFrameHeader + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return frame;
}

std::string EncodeInfo(const SpyInfo& info) {
  std::string out;
  AppendField(out, kProtocolVersion);
  AppendField(out, std::to_string(info.node));
  AppendField(out, info.program);
  AppendField(out, info.caller);
  AppendField(out, std::to_string(info.minutesLeft));
  AppendField(out, std::to_string(info.secondsRunning));
  AppendField(out, std::to_string(info.pid));
  return out;
}

std::optional<SpyInfo> DecodeInfo(std::string_view payload) {
  std::vector<std::string_view> fields;
  // The loop stops after seven fields, so bytes behind them are ignored. The views point into the
  // caller's payload, and the texts are copied before returning.
  while (!payload.empty() && fields.size() < kInfoFields) {
    size_t length = static_cast<size_t>(Unsigned(payload[0]));
    if (payload.size() < 1 + length) return std::nullopt;
    fields.push_back(payload.substr(1, length));
    payload.remove_prefix(1 + length);
  }
  if (fields.size() < kInfoFields || fields[0] != kProtocolVersion) return std::nullopt;
  SpyInfo info;
  info.program = std::string(fields[2]);
  info.caller = std::string(fields[3]);
  if (!ParseNumber(fields[1], info.node) || !ParseNumber(fields[4], info.minutesLeft) ||
      !ParseNumber(fields[5], info.secondsRunning) || !ParseNumber(fields[6], info.pid)) {
    return std::nullopt;
  }
  return info;
}

ScreenCells Snapshot(const platform::Screen& screen) {
  ScreenCells now;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) now.At(row, col) = screen.At(row, col);
  }
  now.cursorRow = screen.CursorRow();
  now.cursorCol = screen.CursorCol();
  now.cursorVisible = screen.CursorVisible();
  return now;
}

std::optional<Frame> ScreenFrame(const ScreenCells* before, const ScreenCells& now, int bells) {
  std::string payload;
  payload.reserve(kScreenPayload);
  AppendCursor(payload, now, bells);
  if (before != nullptr) {
    // With equal cells and cursor, a bell alone still makes an update: four bytes and no runs.
    if (*before == now && bells <= 0) return std::nullopt;
    for (const Run& run : ChangedRuns(*before, now)) {
      payload += Byte(run.row);
      payload += Byte(run.col);
      payload += Byte(run.count);
      for (int i = 0; i < run.count; ++i) AppendCell(payload, now.At(run.row, run.col + i));
      // When every cell of an 80 by 25 screen changes, a row costs 3 + 160 bytes. After 24 rows
      // the payload is 3916 bytes; the last row makes it 4079, past the full screen's 4004, so the
      // full form is sent.
      if (payload.size() >= kScreenPayload) break;  // the whole screen is no bigger
    }
    if (payload.size() < kScreenPayload) return Frame{kUpdateFrame, std::move(payload)};
    // The cursor bytes are the same in both forms, so only the runs are dropped.
    payload.resize(kCursorBytes);
  }
  for (const platform::Cell& cell : now.cells) AppendCell(payload, cell);
  return Frame{kScreenFrame, std::move(payload)};
}

bool ApplyScreenFrame(const Frame& frame, ScreenCells& cells, int& bells) {
  std::string_view payload = frame.payload;
  if (frame.type == kScreenFrame) {
    // The size is tested first, so a payload of the wrong length does not add its bells.
    if (payload.size() != kScreenPayload || !ReadCursor(payload, cells, bells)) return false;
    for (size_t i = 0; i < cells.cells.size(); ++i) {
      cells.cells[i] = {static_cast<uint8_t>(payload[kCursorBytes + 2 * i]),
                        static_cast<uint8_t>(payload[kCursorBytes + 2 * i + 1])};
    }
    return true;
  }
  // The cursor and bells take effect before the runs are read, so a bad run further on leaves them
  // applied along with the earlier runs.
  if (frame.type != kUpdateFrame || !ReadCursor(payload, cells, bells)) return false;
  payload.remove_prefix(kCursorBytes);
  while (!payload.empty()) {
    if (payload.size() < kRunHeader) return false;
    int row = Unsigned(payload[0]), col = Unsigned(payload[1]), count = Unsigned(payload[2]);
    payload.remove_prefix(kRunHeader);
    // A run at column 80 may have count 1 only. A longer one would spill into the next row, or
    // past the array from the last row.
    if (row < 1 || row > kScreenRows || col < 1 || count < 1 || col + count - 1 > kScreenCols ||
        payload.size() < 2 * static_cast<size_t>(count)) {
      return false;
    }
    for (int i = 0; i < count; ++i) {
      cells.At(row, col + i) = {static_cast<uint8_t>(payload[2 * static_cast<size_t>(i)]),
                                static_cast<uint8_t>(payload[2 * static_cast<size_t>(i) + 1])};
    }
    payload.remove_prefix(2 * static_cast<size_t>(count));
  }
  return true;
}

}  // namespace kavrin::spy
