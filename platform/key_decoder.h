// The PC keyboard, decoded from a terminal's raw input: text keys are their byte, Esc is 27,
// extended keys are the PC's first byte plus 256 x scan code (0x4800 Up, 0x3B00 F1, 0x2D00
// Alt-X). It reads the sequences of xterm, VT220, the Linux console, rxvt and tmux, and ESC
// followed by a letter or digit as Alt. Pure: bytes and elapsed time in, key codes out.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/control_bytes.h"
#include "platform/cp437.h"

namespace platform {

// PC key codes of the extended keys the kit uses (first byte 0, scan code in the high byte).
inline constexpr int kKeyEsc = kEsc;
inline constexpr int kKeyBackspace = kBs;
inline constexpr int kKeyEnter = kCr;
inline constexpr int kKeyF1 = 0x3B00;
inline constexpr int kKeyF2 = 0x3C00;
inline constexpr int kKeyF3 = 0x3D00;
inline constexpr int kKeyF4 = 0x3E00;
inline constexpr int kKeyF5 = 0x3F00;
inline constexpr int kKeyF6 = 0x4000;
inline constexpr int kKeyF7 = 0x4100;
inline constexpr int kKeyF8 = 0x4200;
inline constexpr int kKeyF9 = 0x4300;
inline constexpr int kKeyF10 = 0x4400;
inline constexpr int kKeyHome = 0x4700;
inline constexpr int kKeyUp = 0x4800;
inline constexpr int kKeyPageUp = 0x4900;
inline constexpr int kKeyLeft = 0x4B00;
inline constexpr int kKeyRight = 0x4D00;
inline constexpr int kKeyEnd = 0x4F00;
inline constexpr int kKeyDown = 0x5000;
inline constexpr int kKeyPageDown = 0x5100;
inline constexpr int kKeyInsert = 0x5200;
inline constexpr int kKeyDelete = 0x5300;
inline constexpr int kKeyF11 = 0x8500;
inline constexpr int kKeyF12 = 0x8600;
inline constexpr int kKeyShiftTab = 0x0F00;
inline constexpr int kKeyCtrlAt = 0x0300;
inline constexpr int kKeyAltX = 0x2D00;
inline constexpr int kKeyAltN = 0x3100;

// The PC code of Alt with a letter (either case) or a digit; 0 for any other byte.
int AltKey(uint8_t byte);

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.
inline constexpr int kKeyTimeoutMs = 100;

class KeyDecoder {
 public:
  // `utf8`: the terminal sends UTF-8, so a multi-byte character is taken back to its code
  // page 437 byte (characters without one are dropped).
  explicit KeyDecoder(bool utf8 = false) : utf8_(utf8) {}

  // One byte of terminal input.
  void Feed(uint8_t byte);
  // Time has passed without input; a sequence left open past kKeyTimeoutMs is settled.
  void Elapsed(int ms);
  // True while bytes wait for the rest of a sequence (the caller should call Elapsed later).
  bool Pending() const { return !pending_.empty(); }
  // Milliseconds until the open sequence is settled; -1 when none is open.
  int MsUntilSettled() const;

  bool KeyReady() const { return !keys_.empty(); }
  // The next decoded key, 0 when there is none.
  int NextKey();

 private:
  void Settle();
  void Decode();
  void DecodeAfterEsc(char last);
  void DecodeSs3(std::string_view seq);
  void DecodeCsi(std::string_view seq);
  void Emit(std::string_view key, int modifier);
  void Abandon(char last);
  void DecodeUtf8(uint8_t byte);

  bool utf8_;
  std::string pending_;  // an ESC sequence not yet complete
  int pendingMs_ = 0;
  Utf8Decoder utf8Decoder_;
  std::deque<int> keys_;
};

}  // namespace platform
