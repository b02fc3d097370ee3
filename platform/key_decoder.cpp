#include "platform/key_decoder.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/cp437.h"

namespace platform {

namespace {

// A sequence longer than this is not one any terminal sends; it is dropped.
constexpr size_t kMaxSequence = 16;

struct KeySequence {
  std::string_view bytes;  // without modifier parameters
  int plain, shift, ctrl, alt;
  const char* mnemonic;
};

// The sequences of xterm, VT220, rxvt, the Linux console and tmux, sorted by their bytes.
// A modified key (xterm's "ESC[1;5A", "ESC[15;2~") is looked up without its modifier and
// takes the PC code for Shift, Ctrl or Alt with that key.
constexpr KeySequence kKeySequences[] = {
    {"\x1bOA", 0x4800, 0x4800, 0x8D00, 0x9800, "SS3 Up"},
    {"\x1bOB", 0x5000, 0x5000, 0x9100, 0xA000, "SS3 Down"},
    {"\x1bOC", 0x4D00, 0x4D00, 0x7400, 0x9D00, "SS3 Right"},
    {"\x1bOD", 0x4B00, 0x4B00, 0x7300, 0x9B00, "SS3 Left"},
    {"\x1bOF", 0x4F00, 0x4F00, 0x7500, 0x9F00, "SS3 End"},
    {"\x1bOH", 0x4700, 0x4700, 0x7700, 0x9700, "SS3 Home"},
    {"\x1bOM", 13, 13, 13, 13, "SS3 Enter"},
    {"\x1bOP", 0x3B00, 0x5400, 0x5E00, 0x6800, "SS3 F1"},
    {"\x1bOQ", 0x3C00, 0x5500, 0x5F00, 0x6900, "SS3 F2"},
    {"\x1bOR", 0x3D00, 0x5600, 0x6000, 0x6A00, "SS3 F3"},
    {"\x1bOS", 0x3E00, 0x5700, 0x6100, 0x6B00, "SS3 F4"},
    {"\x1b[11~", 0x3B00, 0x5400, 0x5E00, 0x6800, "VT220 F1"},
    {"\x1b[12~", 0x3C00, 0x5500, 0x5F00, 0x6900, "VT220 F2"},
    {"\x1b[13~", 0x3D00, 0x5600, 0x6000, 0x6A00, "VT220 F3"},
    {"\x1b[14~", 0x3E00, 0x5700, 0x6100, 0x6B00, "VT220 F4"},
    {"\x1b[15~", 0x3F00, 0x5800, 0x6200, 0x6C00, "VT220 F5"},
    {"\x1b[17~", 0x4000, 0x5900, 0x6300, 0x6D00, "VT220 F6"},
    {"\x1b[18~", 0x4100, 0x5A00, 0x6400, 0x6E00, "VT220 F7"},
    {"\x1b[19~", 0x4200, 0x5B00, 0x6500, 0x6F00, "VT220 F8"},
    {"\x1b[1~", 0x4700, 0x4700, 0x7700, 0x9700, "VT220 Home"},
    {"\x1b[20~", 0x4300, 0x5C00, 0x6600, 0x7000, "VT220 F9"},
    {"\x1b[21~", 0x4400, 0x5D00, 0x6700, 0x7100, "VT220 F10"},
    {"\x1b[23~", 0x8500, 0x8700, 0x8900, 0x8B00, "VT220 F11"},
    {"\x1b[24~", 0x8600, 0x8800, 0x8A00, 0x8C00, "VT220 F12"},
    {"\x1b[2~", 0x5200, 0x5200, 0x9200, 0xA200, "VT220 Ins"},
    {"\x1b[3~", 0x5300, 0x5300, 0x9300, 0xA300, "VT220 Del"},
    {"\x1b[4~", 0x4F00, 0x4F00, 0x7500, 0x9F00, "VT220 End"},
    {"\x1b[5~", 0x4900, 0x4900, 0x8400, 0x9900, "VT220 PgUp"},
    {"\x1b[6~", 0x5100, 0x5100, 0x7600, 0xA100, "VT220 PgDn"},
    {"\x1b[7~", 0x4700, 0x4700, 0x7700, 0x9700, "VT220 Home"},
    {"\x1b[8~", 0x4F00, 0x4F00, 0x7500, 0x9F00, "VT220 End"},
    {"\x1b[A", 0x4800, 0x4800, 0x8D00, 0x9800, "CSI Up"},
    {"\x1b[B", 0x5000, 0x5000, 0x9100, 0xA000, "CSI Down"},
    {"\x1b[C", 0x4D00, 0x4D00, 0x7400, 0x9D00, "CSI Right"},
    {"\x1b[D", 0x4B00, 0x4B00, 0x7300, 0x9B00, "CSI Left"},
    {"\x1b[F", 0x4F00, 0x4F00, 0x7500, 0x9F00, "CSI End"},
    {"\x1b[H", 0x4700, 0x4700, 0x7700, 0x9700, "CSI Home"},
    {"\x1b[P", 0x3B00, 0x5400, 0x5E00, 0x6800, "CSI F1"},
    {"\x1b[Q", 0x3C00, 0x5500, 0x5F00, 0x6900, "CSI F2"},
    {"\x1b[R", 0x3D00, 0x5600, 0x6000, 0x6A00, "CSI F3"},
    {"\x1b[S", 0x3E00, 0x5700, 0x6100, 0x6B00, "CSI F4"},
    {"\x1b[Z", 0x0F00, 0x0F00, 0x0F00, 0x0F00, "CSI ShiftTab"},
    {"\x1b[[A", 0x3B00, 0x5400, 0x5E00, 0x6800, "Linux console F1"},
    {"\x1b[[B", 0x3C00, 0x5500, 0x5F00, 0x6900, "Linux console F2"},
    {"\x1b[[C", 0x3D00, 0x5600, 0x6000, 0x6A00, "Linux console F3"},
    {"\x1b[[D", 0x3E00, 0x5700, 0x6100, 0x6B00, "Linux console F4"},
    {"\x1b[[E", 0x3F00, 0x5800, 0x6200, 0x6C00, "Linux console F5"},
};

static_assert(std::is_sorted(std::begin(kKeySequences), std::end(kKeySequences),
                             [](const KeySequence& a, const KeySequence& b) {
                               return a.bytes < b.bytes;
                             }));

// Scan codes of the letters a-z on the PC keyboard: Alt with a letter is 256 x its scan code.
constexpr std::array<uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

const KeySequence* Find(std::string_view bytes) {
  auto it = std::lower_bound(std::begin(kKeySequences), std::end(kKeySequences), bytes,
                             [](const KeySequence& k, std::string_view b) { return k.bytes < b; });
  if (it == std::end(kKeySequences) || it->bytes != bytes) return nullptr;
  return it;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
int WithModifier(const KeySequence& k, int modifier) {
  int bits = modifier - 1;
  if (bits <= 0) return k.plain;
  if (bits & 4) return k.ctrl;
  if (bits & 2) return k.alt;
  return k.shift;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A byte that ends a sequence (0x40-0x7E).
bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }

// The second parameter of "p1 ; p2", xterm's modifier; 1 (none) when there is none.
int ModifierParameter(std::string_view params) {
  size_t semi = params.find(';');
  if (semi == std::string_view::npos) return 1;
  int modifier = 0;
  for (char c : params.substr(semi + 1)) {
    if (!IsDigit(c)) break;
    modifier = std::min(modifier * 10 + (c - '0'), 99);
  }
  return modifier;
}

}  // namespace

int AltKey(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return kLetterScan[byte - 'a'] << 8;
  if (byte >= 'A' && byte <= 'Z') return kLetterScan[byte - 'A'] << 8;
  if (byte >= '1' && byte <= '9') return (0x78 + (byte - '1')) << 8;
  if (byte == '0') return 0x8100;
  if (byte == '-') return 0x8200;
  if (byte == '=') return 0x8300;
  return 0;
}

void KeyDecoder::Feed(uint8_t byte) {
  pendingMs_ = 0;
  if (!pending_.empty()) {
    pending_ += static_cast<char>(byte);
    Decode();
    return;
  }
  if (utf8Decoder_.InSequence() || (utf8_ && byte >= 0x80)) {
    DecodeUtf8(byte);
    return;
  }
  if (byte == kEsc) {
    pending_.assign(1, static_cast<char>(kEsc));
  } else if (byte == kDel) {
    keys_.push_back(kKeyBackspace);  // the Backspace key of most terminals sends DEL
  } else if (byte == 0) {
    keys_.push_back(kKeyCtrlAt);  // Ctrl-@ (Ctrl-Space), which the PC gives as 0 + scan 3
  } else {
    keys_.push_back(byte);
  }
}

// Looks at the open sequence after its latest byte: waits for more, or emits what it is.
void KeyDecoder::Decode() {
  const std::string_view seq = pending_;
  if (seq.size() == 2) return DecodeAfterEsc(seq.back());
  if (seq[1] == 'O') return DecodeSs3(seq);
  DecodeCsi(seq);
}

// "ESC x": the start of a sequence, Esc pressed twice, Alt with a key, or Esc and then a key.
void KeyDecoder::DecodeAfterEsc(char last) {
  if (last == '[' || last == 'O') return;
  if (last == static_cast<char>(kEsc)) {
    keys_.push_back(kKeyEsc);
    pending_.resize(1);
    return;
  }
  int alt = AltKey(static_cast<uint8_t>(last));
  pending_.clear();
  if (alt != 0) {
    keys_.push_back(alt);
  } else {
    keys_.push_back(kKeyEsc);
    Feed(static_cast<uint8_t>(last));
  }
}

// SS3: "ESC O P", or with a modifier digit "ESC O 5 P".
void KeyDecoder::DecodeSs3(std::string_view seq) {
  const char last = seq.back();
  if (IsDigit(last) && seq.size() == 3) return;
  if (!IsFinal(last)) return Abandon(last);
  if (seq.size() == 4) {
    std::string key = "\x1bO";
    key += last;
    return Emit(key, seq[2] - '0');
  }
  Emit(seq, 1);
}

// CSI: "ESC [ p1 ; p2 final"; the Linux console's F1-F5 are "ESC [ [ letter".
void KeyDecoder::DecodeCsi(std::string_view seq) {
  const char last = seq.back();
  if (seq.size() == 3 && last == '[') return;
  if (seq[2] == '[') {
    if (!IsFinal(last)) return Abandon(last);
    return Emit(seq, 1);
  }
  if (last >= 0x30 && last <= 0x3F) {  // parameters
    if (seq.size() >= kMaxSequence) pending_.clear();
    return;
  }
  if (!IsFinal(last)) return Abandon(last);

  // Complete. xterm writes p1 = 1 for letters.
  std::string_view params = seq.substr(2, seq.size() - 3);
  std::string_view first = params.substr(0, params.find(';'));
  std::string key = "\x1b[";
  if (last == '~' || first != "1") key += first;
  key += last;
  Emit(key, ModifierParameter(params));
}

// The key of a complete sequence, with its modifier; an unknown sequence is swallowed whole.
void KeyDecoder::Emit(std::string_view key, int modifier) {
  if (const KeySequence* k = Find(key)) {
    int code = WithModifier(*k, modifier);
    keys_.push_back(code != 0 ? code : k->plain);
  }
  pending_.clear();
}

// The byte cannot belong to a sequence: what came before is dropped, the byte taken anew.
void KeyDecoder::Abandon(char last) {
  pending_.clear();
  Feed(static_cast<uint8_t>(last));
}

void KeyDecoder::Elapsed(int ms) {
  if (pending_.empty()) return;
  pendingMs_ += ms;
  if (pendingMs_ >= kKeyTimeoutMs) Settle();
}

int KeyDecoder::MsUntilSettled() const {
  if (pending_.empty()) return -1;
  return std::max(kKeyTimeoutMs - pendingMs_, 0);
}

// Nothing more came: a lone ESC is the Esc key; the bytes of an unfinished sequence are
// taken as Esc followed by the keys they are on their own.
void KeyDecoder::Settle() {
  std::string rest = pending_.substr(1);
  pending_.clear();
  pendingMs_ = 0;
  keys_.push_back(kKeyEsc);
  for (char c : rest) Feed(static_cast<uint8_t>(c));
}

int KeyDecoder::NextKey() {
  if (keys_.empty()) return 0;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

// A UTF-8 character typed on the sysop's terminal becomes its code page 437 byte.
// The decoder drops what is no character (a stray continuation, an overlong form, a
// surrogate); one that code page 437 lacks is dropped too.
void KeyDecoder::DecodeUtf8(uint8_t byte) {
  if (utf8Decoder_.InSequence() && (byte & 0xC0) != 0x80) {
    // The character broke off: start over with this byte, which may begin a key of its own.
    utf8Decoder_.Reset();
    Feed(byte);
    return;
  }
  std::optional<char32_t> character = utf8Decoder_.Feed(byte);
  if (!character) return;
  if (std::optional<uint8_t> glyph = UnicodeToCp437(*character)) keys_.push_back(*glyph);
}

}  // namespace platform
