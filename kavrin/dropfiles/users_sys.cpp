// USERS.SYS, kind 2: record 1 of USERS.SYS over the PCBOARD.SYS of its directory and the
// caller's record of the user file, all read and written back in place. The records
// themselves are in pcboard.cpp.
#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/kinds.h"
#include "kavrin/dropfiles/pcboard.h"
#include "platform/file.h"

namespace kavrin::dropfiles {

namespace {

std::string PcboardSysBeside(const std::string& usersSysPath) {
  return ReplaceEnd(usersSysPath, 9, "PCBOARD.SYS");
}

}  // namespace

ReadResult<> ReadUsersSys(Session& s, platform::Clock&, const platform::Environment& env) {
  s.DropFileType = kUsersSys;
  const std::string& path = s.DropFilePath;
  const int location = ReadLocation(kUsersSys);
  std::string pcbSysPath = PcboardSysBeside(path);
  ReadResult<platform::File> pcbSys = OpenForReading(pcbSysPath, ReadLocation(kPcboardSys), env);
  if (!pcbSys.ok()) {
    return ReadError{ReadFailure::kPcboardSysUnreadable, 0, 0, pcbSys.error().message};
  }
  std::string record(kPcbSysRecordLength, '\0');
  if (pcbSys.value().ReadAt(record.data(), record.size(), 0) < record.size()) {
    return ReadError{ReadFailure::kPcboardSysUnreadable, 0, 0,
                     pcbSysPath + " is shorter than its 128-byte record"};
  }
  ReadResult<> pcb = ReadAfterPcbSysRecord(s, kUsersSys, record, pcbSysPath,
                                           ReplaceEnd(path, 9, "PCBOARD.DAT"), env);
  if (!pcb.ok()) return pcb;
  ReadResult<std::string> users = ReadFixedRecord(path, 1, kUsersSysRecordLength, location, env);
  if (!users.ok()) {
    if (users.error().number == platform::kFileNotFound) {
      return MissingFile(location, users.error().message);
    }
    return BadFile(platform::kInputPastEnd, location,
                   path + " is shorter than its 258-byte record");
  }
  ParseUsersSysRecord(s, users.value());
  return {};
}

void WriteUsersSys(const Session& s, platform::Clock& clock, const platform::Environment& env) {
  // Every record is made first, so a field that does not fit stops the write before any file
  // is touched; then each is written in place, and bytes past the record stay as they were.
  std::string user = ComposePcbUserRecord(s);
  std::string pcbSys = ComposePcbSysRecord(s, kUsersSys);
  std::string users = ComposeUsersSysRecord(s, platform::TimeText(clock.Now()));
  WritePcbSysAndUser(s, PcboardSysBeside(s.DropFilePath), pcbSys, user, env);
  WriteFixedRecord(s.DropFilePath, 1, users, WriteLocation(kUsersSys), env);
}

}  // namespace kavrin::dropfiles
