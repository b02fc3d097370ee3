// Fuzzes the DOOR.SYS reader and its writer: any bytes read as the file and written back,
// and what was written reads back to the same file.
#include <cstdint>
#include <string_view>

#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrin::dropfiles;
  std::string_view contents(reinterpret_cast<const char*>(data), size);
  kavrin::Session s = fuzz::FreshSession("C:\\BBS\\DOOR.SYS");
  fuzz::Expecting([&] {
    ParseDoorSys(s, fuzz::StillClock(), contents);
    fuzz::ExpectStable(
        s, [](kavrin::Session& a, const std::string& t) { ParseDoorSys(a, fuzz::StillClock(), t); },
        [](const kavrin::Session& a) { return ComposeDoorSys(a); });
  });
  return 0;
}
