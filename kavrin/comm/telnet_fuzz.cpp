// Fuzz target for the door's telnet: the caller's bytes in any chunking (the first byte picks
// the Enter rule and how the rest is cut into reads). The keys must be what a second, plain
// reading of the protocol expects: IAC IAC one 0xFF, CR NUL (and for the door's input CR LF)
// one CR, nothing of a negotiation, a command or a subnegotiation ever a key. What goes back
// must be whole negotiations that turn on no option outside the door's table, and the same
// bytes sent by the door must come out with every 0xFF doubled and nothing else changed.
#include <cstdint>
#include <string>
#include <string_view>

#include "kavrin/comm/telnet.h"

namespace {

constexpr unsigned char kIac = 255, kDo = 253, kWill = 251, kSb = 250, kSe = 240;
constexpr unsigned char kBinary = 0, kEcho = 1, kSga = 3;

// The keys the caller's bytes give, read a byte at a time from the protocol's grammar.
std::string ExpectedKeys(std::string_view bytes, bool oneKeyEnter) {
  enum { kData, kAfterIac, kOptionByte, kInSub, kSubAfterIac } state = kData;
  std::string keys;
  bool afterCr = false;
  auto key = [&](unsigned char byte) {
    const bool endOfEnter = afterCr && (byte == 0 || (oneKeyEnter && byte == '\n'));
    afterCr = byte == '\r';
    if (!endOfEnter) keys += static_cast<char>(byte);
  };
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (state == kSubAfterIac) {
      if (byte == kSe) {
        state = kData;
        continue;
      }
      if (byte == kIac) {
        state = kInSub;
        continue;
      }
      state = kAfterIac;  // a command ends the subnegotiation: read this byte as one
    }
    switch (state) {
      case kData:
        if (byte == kIac) {
          state = kAfterIac;
        } else {
          key(byte);
        }
        break;
      case kAfterIac:
        if (byte == kIac) {
          key(byte);
          state = kData;
        } else if (byte >= kWill) {
          state = kOptionByte;
        } else if (byte == kSb) {
          state = kInSub;
        } else {
          state = kData;
        }
        break;
      case kOptionByte:
        state = kData;
        break;
      case kInSub:
        if (byte == kIac) state = kSubAfterIac;
        break;
      case kSubAfterIac:
        break;
    }
  }
  return keys;
}

// Every answer is IAC, a verb and an option; WILL and DO only for what the door agrees to.
bool AnswersAreSound(std::string_view wire) {
  if (wire.size() % 3 != 0) return false;
  for (size_t i = 0; i < wire.size(); i += 3) {
    const auto iac = static_cast<unsigned char>(wire[i]);
    const auto verb = static_cast<unsigned char>(wire[i + 1]);
    const auto option = static_cast<unsigned char>(wire[i + 2]);
    if (iac != kIac || verb < kWill) return false;
    if (verb == kWill && option != kEcho && option != kSga && option != kBinary) return false;
    if (verb == kDo && option != kSga && option != kBinary) return false;
  }
  return true;
}

std::string Undoubled(std::string_view wire, bool& sound) {
  std::string bytes;
  for (size_t i = 0; i < wire.size(); ++i) {
    if (static_cast<unsigned char>(wire[i]) == kIac) {
      if (i + 1 >= wire.size() || static_cast<unsigned char>(wire[i + 1]) != kIac) sound = false;
      ++i;
    }
    bytes += wire[i];
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool oneKeyEnter = (data[0] & 1) == 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  kavrin::comm::TelnetCodec codec(oneKeyEnter ? kavrin::comm::EnterRule::kOneKey
                                              : kavrin::comm::EnterRule::kNvtData);
  std::string wire;
  codec.Offer(wire);
  std::string keys, answers;
  // Reads of 1 to 16 bytes, their lengths drawn from the first byte.
  uint32_t draw = data[0] | 1u;
  for (size_t at = 0; at < bytes.size();) {
    draw = draw * 1103515245u + 12345u;
    const size_t length = 1 + ((draw >> 16) % 16);
    codec.Receive(bytes.substr(at, length), keys, answers);
    at += length;
  }
  if (keys != ExpectedKeys(bytes, oneKeyEnter)) __builtin_trap();
  if (!AnswersAreSound(answers)) __builtin_trap();

  std::string sent;
  codec.Send(bytes, sent);
  bool sound = true;
  if (Undoubled(sent, sound) != bytes || !sound) __builtin_trap();
  return 0;
}
