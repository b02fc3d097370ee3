// Fuzzes the PCBOARD.SYS reader and writer: the input, cut or padded, is record 1 of
// PCBOARD.SYS followed by the caller's user-file record; both are read, written back,
// and read again to the same records.
#include <cstdint>
#include <string>

#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrin::dropfiles;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes.resize(kPcbSysRecordLength + kPcbUserRecordLength, ' ');
  kavrin::Session s = fuzz::FreshSession("C:\\PCB\\PCBOARD.SYS");
  fuzz::Expecting([&] {
    ParsePcbSysRecord(s, kavrin::kPcboardSys,
                      std::string_view(bytes).substr(0, kPcbSysRecordLength));
    ParsePcbUserRecord(s, kavrin::kPcboardSys, std::string_view(bytes).substr(kPcbSysRecordLength));
    s.TimeLeft = s.EntryTimeLeft;
    std::string pcbSys = ComposePcbSysRecord(s, kavrin::kPcboardSys);
    std::string user = ComposePcbUserRecord(s);
    // What was written reads back to the same records.
    kavrin::Session again = fuzz::FreshSession(s.DropFilePath);
    ParsePcbSysRecord(again, kavrin::kPcboardSys, pcbSys);
    ParsePcbUserRecord(again, kavrin::kPcboardSys, user);
    again.TimeLeft = again.EntryTimeLeft;
    if (ComposePcbSysRecord(again, kavrin::kPcboardSys) != pcbSys) __builtin_trap();
    if (ComposePcbUserRecord(again) != user) __builtin_trap();
  });
  return 0;
}
