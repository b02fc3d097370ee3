// The box file as the command form sees it: every line numbered, read as a record of either
// form or as no record, the append of one record and the removal of one line that must still
// hold what was read. The record layout itself is boxfile's; this module only joins it to the
// commands.
#pragma once

#include <string>
#include <vector>

#include "platform/environment.h"

namespace zunousf {

enum class EntryForm { kFixed, kWhole, kNone };

struct BoxEntry {
  long long number = 0;
  std::string line;  // as in the file, without its line end
  EntryForm form = EntryForm::kNone;
  std::string userName;  // without trailing blanks
  std::string path;      // the file's path as stored, DOS or native
  std::string description;
  bool deleteAfter = false;
  std::string problem;  // kNone: what the line lacks to be a record
};

// Every line of the box file at `boxPath`; none when there is no box file. Throws
// RunTimeError when it cannot be read.
std::vector<BoxEntry> ReadBoxEntries(const std::string& boxPath);

struct NewRecord {
  std::string userName;
  std::string path;  // native, absolute
  std::string description;
  bool deleteAfter = false;
};

// Appends `record` in the fixed form when it fits and its upper-cased path names the same
// file, else in the whole form. Throws RunTimeError; the box file is then as it was.
void AppendBoxEntry(const std::string& boxPath, const NewRecord& record,
                    const platform::Environment& env);

// Removes line `number` when it still holds `line`; false (nothing changed) when it does not.
// Throws RunTimeError.
bool RemoveBoxLine(const std::string& boxPath, long long number, const std::string& line);

}  // namespace zunousf
