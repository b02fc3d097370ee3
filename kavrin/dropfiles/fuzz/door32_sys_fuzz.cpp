// Fuzzes the DOOR32.SYS reader: any bytes read as the file (it is never written back).
#include <cstdint>
#include <string_view>

#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrin::dropfiles;
  std::string_view contents(reinterpret_cast<const char*>(data), size);
  kavrin::Session s = fuzz::FreshSession("C:\\BBS\\DOOR32.SYS");
  fuzz::Expecting([&] { ParseDoor32Sys(s, fuzz::StillClock(), contents); });
  return 0;
}
