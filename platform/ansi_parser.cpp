#include "platform/ansi_parser.h"

#include <cstring>

#include "platform/control_bytes.h"

namespace platform {

namespace {

AnsiEvent Simple(AnsiEvent::Kind kind, uint8_t byte) {
  AnsiEvent e;
  e.kind = kind;
  e.byte = byte;
  return e;
}

}  // namespace

void AnsiParser::Feed(std::string_view bytes, std::vector<AnsiEvent>& events) {
  for (char c : bytes) Step(static_cast<uint8_t>(c), events);
}

size_t AnsiParser::PlainGlyphs(std::string_view bytes) const {
  if (state_ != State::kText) return 0;
  // Eight bytes at a time while none of them is below 32 (a word's bytes less than 32 leave
  // their top bit set in (x - 0x20..) & ~x), then byte by byte.
  constexpr uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
  size_t n = 0;
  for (; n + 8 <= bytes.size(); n += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + n, sizeof word);
    if (((word - 32 * kOnes) & ~word & kTops) != 0) break;
  }
  while (n < bytes.size() && static_cast<uint8_t>(bytes[n]) >= 32) ++n;
  return n;
}

// Outside a sequence: ESC starts one, bytes below 32 are controls, the rest glyphs.
void AnsiParser::Text(uint8_t byte, std::vector<AnsiEvent>& events) {
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte < 32) {
    events.push_back(Simple(AnsiEvent::Kind::kControl, byte));
  } else {
    events.push_back(Simple(AnsiEvent::Kind::kGlyph, byte));
  }
}

void AnsiParser::Step(uint8_t byte, std::vector<AnsiEvent>& events) {
  switch (state_) {
    case State::kText:
      Text(byte, events);
      return;

    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        csi_ = AnsiEvent{};
        csi_.kind = AnsiEvent::Kind::kCsi;
        paramLength_ = 0;
        return;
      }
      // An ESC that starts no sequence is shown as its glyph; the byte after it stands alone.
      events.push_back(Simple(AnsiEvent::Kind::kGlyph, kEsc));
      state_ = State::kText;
      Text(byte, events);
      return;

    case State::kCsi:
      break;
  }

  if ((byte >= '0' && byte <= '9') || byte == ';' || byte == ':') {
    if (paramLength_ < kMaxParamBytes) paramText_[paramLength_++] = static_cast<char>(byte);
    return;
  }
  if (byte >= 0x3C && byte <= 0x3F) {
    if (paramLength_ == 0 && csi_.privateMark == 0) csi_.privateMark = byte;
    return;
  }
  if (byte >= 0x20 && byte <= 0x2F) {
    csi_.intermediate = byte;
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    Finish(byte, events);
    return;
  }
  // A control byte inside a sequence acts at once, as on a terminal; ESC starts over,
  // CAN and SUB cancel, and a byte of 128 or more ends the sequence and stands as a glyph.
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte == kCan || byte == kSub) {
    state_ = State::kText;
  } else if (byte < 32) {
    events.push_back(Simple(AnsiEvent::Kind::kControl, byte));
  } else {
    state_ = State::kText;
    events.push_back(Simple(AnsiEvent::Kind::kGlyph, byte));
  }
}

// Splits the parameter bytes at ';' (or ':'): an empty piece is absent, and "ESC[m" has none.
void AnsiParser::Finish(uint8_t final, std::vector<AnsiEvent>& events) {
  if (paramLength_ > 0) {
    int value = kAbsentParam;
    auto close = [&] {
      if (csi_.paramCount < kMaxParams) csi_.params[csi_.paramCount++] = value;
      value = kAbsentParam;
    };
    for (int i = 0; i < paramLength_; ++i) {
      char c = paramText_[i];
      if (c == ';' || c == ':') {
        close();
      } else {
        if (value == kAbsentParam) value = 0;
        value = value * 10 + (c - '0');
        if (value > kMaxParamValue) value = kMaxParamValue;
      }
    }
    close();
  }
  csi_.byte = final;
  events.push_back(csi_);
  state_ = State::kText;
}

}  // namespace platform
