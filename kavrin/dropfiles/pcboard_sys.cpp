// PCBOARD.SYS, kind 1: record 1 of PCBOARD.SYS and the caller's record of the user file,
// read and written back in place. The records themselves are in pcboard.cpp.
#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/pcboard.h"
#include "platform/dos_path.h"
#include "platform/file.h"

namespace kavrin::dropfiles {

void ReadPcboardSys(Session& s, platform::Clock&) {
  s.DropFileType = kPcboardSys;
  const std::string& path = s.DropFilePath;
  const int location = ReadLocation(kPcboardSys);
  std::string resolved = platform::ResolveDosPath(path);
  platform::File file;
  try {
    file = platform::File::Open(resolved, platform::OpenMode::kRead, location);
  } catch (const platform::RunTimeError& e) {
    throw MissingDropFile(location, std::string("drop file missing: ") + e.what());
  }
  std::string record(kPcbSysRecordLength, '\0');
  if (file.ReadAt(record.data(), record.size(), 0) < record.size()) {
    throw platform::RunTimeError(platform::kInputPastEnd, location,
                                 path + " is shorter than its 128-byte record");
  }
  file.Close();
  ReadAfterPcbSysRecord(s, kPcboardSys, record, path, ReplaceEnd(path, 3, "DAT"));
}

void WritePcboardSys(const Session& s, platform::Clock&) {
  // Both records are made first, so a field that does not fit stops the write before any file
  // is touched.
  std::string user = ComposePcbUserRecord(s);
  std::string pcbSys = ComposePcbSysRecord(s, kPcboardSys);
  WritePcbSysAndUser(s, s.DropFilePath, pcbSys, user);
}

}  // namespace kavrin::dropfiles
