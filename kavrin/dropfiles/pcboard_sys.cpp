// PCBOARD.SYS, kind 1: record 1 of PCBOARD.SYS and the caller's record of the user file,
// read and written back in place. The records themselves are in pcboard.cpp.
#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/pcboard.h"
#include "platform/file.h"

namespace kavrin::dropfiles {

ReadResult<> ReadPcboardSys(Session& s, platform::Clock&, const platform::Environment& env) {
  s.DropFileType = kPcboardSys;
  const std::string& path = s.DropFilePath;
  const int location = ReadLocation(kPcboardSys);
  ReadResult<platform::File> file = OpenForReading(path, location, env);
  if (!file.ok()) return MissingFile(location, "drop file missing: " + file.error().message);
  std::string record(kPcbSysRecordLength, '\0');
  if (file.value().ReadAt(record.data(), record.size(), 0) < record.size()) {
    return BadFile(platform::kInputPastEnd, location,
                   path + " is shorter than its 128-byte record");
  }
  file.value().Close();
  return ReadAfterPcbSysRecord(s, kPcboardSys, record, path, ReplaceEnd(path, 3, "DAT"), env);
}

void WritePcboardSys(const Session& s, platform::Clock&, const platform::Environment& env) {
  // Both records are made first, so a field that does not fit stops the write before any file
  // is touched.
  std::string user = ComposePcbUserRecord(s);
  std::string pcbSys = ComposePcbSysRecord(s, kPcboardSys);
  WritePcbSysAndUser(s, s.DropFilePath, pcbSys, user, env);
}

}  // namespace kavrin::dropfiles
