// Fuzz target for the key decoder: any bytes from the sysop's terminal, with pauses (a byte
// 0xFF followed by a count of milliseconds), in both character sets. Nothing may crash, a
// key must be a PC key code, and nothing may stay open once the timeout has passed.
#include <cstdint>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool utf8 : {false, true}) {
    platform::KeyDecoder decoder(utf8);
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == 0xFF && i + 1 < size) {
        decoder.Elapsed(data[++i]);
      } else {
        decoder.Feed(data[i]);
      }
      while (decoder.KeyReady()) {
        int key = decoder.NextKey();
        if (key <= 0 || key > 0xFFFF) __builtin_trap();
      }
    }
    decoder.Elapsed(platform::kKeyTimeoutMs);
    if (decoder.Pending()) __builtin_trap();
  }
  return 0;
}
