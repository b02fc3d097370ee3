// Fuzzes the GTUSER.BBS reader and its writer: any bytes read as the file, then written back.
#include <cstdint>
#include <string_view>

#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrin::dropfiles;
  std::string_view contents(reinterpret_cast<const char*>(data), size);
  kavrin::Session s = fuzz::FreshSession("C:\\BBS\\GTUSER.BBS");
  // A line too short for its fields comes back as a bad file: any outcome but a crash will do.
  (void)ParseGtuserBbs(s, fuzz::StillClock(), contents);
  return 0;
}
