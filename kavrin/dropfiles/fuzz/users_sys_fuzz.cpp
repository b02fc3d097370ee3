// Fuzzes the USERS.SYS reader and writer: the input, cut or padded, is record 1 of
// PCBOARD.SYS, the caller's user-file record and record 1 of USERS.SYS.
#include <cstdint>
#include <string>

#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrin::dropfiles;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes.resize(kPcbSysRecordLength + kPcbUserRecordLength + kUsersSysRecordLength, ' ');
  std::string_view all(bytes);
  kavrin::Session s = fuzz::FreshSession("C:\\PCB\\USERS.SYS");
  fuzz::Expecting([&] {
    ParsePcbSysRecord(s, kavrin::kUsersSys, all.substr(0, kPcbSysRecordLength));
    ParsePcbUserRecord(s, kavrin::kUsersSys, all.substr(kPcbSysRecordLength, kPcbUserRecordLength));
    ParseUsersSysRecord(s, all.substr(kPcbSysRecordLength + kPcbUserRecordLength));
    (void)ComposePcbSysRecord(s, kavrin::kUsersSys);
    (void)ComposePcbUserRecord(s);
    (void)ComposeUsersSysRecord(s, "10:57:03");
  });
  return 0;
}
