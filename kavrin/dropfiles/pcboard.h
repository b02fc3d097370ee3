// What the readers and writers of the two PCBoard kinds share beyond the records of
// formats.h: the files of fixed records and the steps both kinds take after PCBOARD.SYS.
#pragma once

#include <string>
#include <string_view>

#include "kavrin/base/session.h"
#include "kavrin/dropfiles/read_result.h"
#include "platform/environment.h"

namespace kavrin::dropfiles {

// Record `number` (from 1) of a file of fixed records at a DOS path; a bad file with error 63
// (bad record number) at `location` when it is not there, or with the open's error.
ReadResult<std::string> ReadFixedRecord(const std::string& dosPath, long number, size_t length,
                                        int location, const platform::Environment& env);
// Writes record `number` in place and flushes it to disk; bytes past it stay as they were.
void WriteFixedRecord(const std::string& dosPath, long number, std::string_view record,
                      int location, const platform::Environment& env);

// The path with its last `count` characters replaced: the file of another name beside it.
std::string ReplaceEnd(const std::string& path, size_t count, std::string_view with);

// After record 1 of PCBOARD.SYS is in hand: its fields for `kind`, kNoConnectSpeed when it
// gives no speed, PCBOARD.DAT (env's PCBDAT, else `pcboardDatBeside`) and the caller's record of
// the user file it names.
ReadResult<> ReadAfterPcbSysRecord(Session& s, int kind, std::string_view record,
                                   const std::string& pcbSysPath,
                                   const std::string& pcboardDatBeside,
                                   const platform::Environment& env);

// Writes the composed user-file record and record 1 of PCBOARD.SYS, in that order.
void WritePcbSysAndUser(const Session& s, const std::string& pcbSysPath, std::string_view pcbSys,
                        std::string_view user, const platform::Environment& env);

}  // namespace kavrin::dropfiles
