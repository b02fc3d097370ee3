// The control bytes the programs name, each once, by its ASCII mnemonic. The keys they stand
// for on the keyboard (kKeyEsc, kKeyEnter, ...) are key_decoder.h's.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint8_t kBel = 7;
inline constexpr uint8_t kBs = 8;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kLf = 10;
inline constexpr uint8_t kFf = 12;
inline constexpr uint8_t kCr = 13;
inline constexpr uint8_t kCan = 24;
inline constexpr uint8_t kSub = 26;
inline constexpr uint8_t kEsc = 27;
inline constexpr uint8_t kDel = 127;

}  // namespace platform
