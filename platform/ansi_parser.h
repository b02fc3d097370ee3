// The ANSI byte parser: turns a console byte stream into events (a glyph, a control byte, or a
// control sequence with its parameters and final byte). It keeps its state between calls, so
// the stream may arrive split anywhere. It knows nothing of cells or colours; the interpreter
// in ansi_console.h gives the events their meaning.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// A parameter that the sequence left out ("ESC[;5H" leaves out the first).
inline constexpr int kAbsentParam = -1;
// Parameters beyond this many are dropped; values are capped at kMaxParamValue.
inline constexpr int kMaxParams = 16;
inline constexpr int kMaxParamValue = 9999;

struct AnsiEvent {
  enum class Kind { kGlyph, kControl, kCsi };
  Kind kind = Kind::kGlyph;
  uint8_t byte = 0;          // the glyph or control byte; the final byte of a sequence
  uint8_t privateMark = 0;   // '?', '=', '<' or '>' right after "ESC[", else 0
  uint8_t intermediate = 0;  // the last byte 0x20-0x2F before the final, else 0
  int paramCount = 0;
  std::array<int, kMaxParams> params{};

  // Parameter i, or `fallback` when it is absent (left out or beyond the last).
  int Param(int i, int fallback) const {
    if (i < 0 || i >= paramCount || params[i] == kAbsentParam) return fallback;
    return params[i];
  }
};

class AnsiParser {
 public:
  // Parses more bytes; the events they complete are appended to `events`.
  void Feed(std::string_view bytes, std::vector<AnsiEvent>& events);
  // How many of the bytes, from the first, are glyphs outside any sequence (0 inside one): a
  // caller may show those as they are and feed only the rest.
  size_t PlainGlyphs(std::string_view bytes) const;
  // True outside any sequence: a byte below 32 but ESC is then a control byte of its own.
  bool InText() const { return state_ == State::kText; }

 private:
  enum class State { kText, kEscape, kCsi };
  void Step(uint8_t byte, std::vector<AnsiEvent>& events);
  void Text(uint8_t byte, std::vector<AnsiEvent>& events);

  void Finish(uint8_t final, std::vector<AnsiEvent>& events);

  State state_ = State::kText;
  AnsiEvent csi_;
  // The parameter bytes of the sequence so far (digits and separators), parsed at its final.
  static constexpr int kMaxParamBytes = 80;
  std::array<char, kMaxParamBytes> paramText_{};
  int paramLength_ = 0;
};

}  // namespace platform
