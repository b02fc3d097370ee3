// The box file: one BoxRecord a line at fixed columns, CR LF line ends, records in the order
// they were added. This module owns the record layout, the caller match, the append, the search
// and the removal (under flock, through a work file renamed over the box file). What is done
// with a found record (offering it, sending it, logging the pickup) is left to the programs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/file.h"

namespace boxfile {

// The box file's names: the search opens "ZUNO.DAT", the removal and the append "zuno.dat";
// the resolver makes them one file. The work file of a removal lies beside the box file.
inline constexpr std::string_view kSearchName = "ZUNO.DAT";
inline constexpr std::string_view kBoxName = "zuno.dat";
inline constexpr std::string_view kWorkName = "temp.dat";

// Field widths and columns (from 1) of a record line.
inline constexpr size_t kUserNameColumn = 2, kUserNameWidth = 19;
inline constexpr size_t kDirectoryColumn = 21, kDirectoryWidth = 20;
inline constexpr size_t kFileNameColumn = 41, kFileNameWidth = 13;
inline constexpr size_t kDescriptionColumn = 54;
struct BoxRecord {
  std::string deleteFlag;   // column 1; only "D" deletes the file after the pickup
  std::string userName;     // columns 2-20
  std::string directory;    // columns 21-40, without a trailing "\"
  std::string fileName;     // columns 41-53, with its padding blanks
  std::string description;  // column 54 to the end of the line

  // The fields of a line (no CR LF), each as far as the line goes; a short line gives short
  // or empty fields.
  static BoxRecord FromLine(std::string_view line);
  // The record as a line (no CR LF): each fixed field padded with blanks or cut to its width,
  // the description whole.
  std::string ToLine() const;
};

// A record the search found: the whole line (no line end) and its line number from 1.
struct FoundBoxRecord {
  std::string line;
  long long lineNumber = 0;
  BoxRecord record() const { return BoxRecord::FromLine(line); }
};

// Text with trailing blanks removed.
std::string_view TrimTrailingBlanks(std::string_view text);

// True when the line's userName (columns 2-20) equals the caller's name, both without their
// trailing blanks and with a-z upper-cased. Nothing else is folded or trimmed, so an empty
// caller matches only a blank name field.
bool MatchesCaller(std::string_view line, std::string_view callerName);

// The native path of a box-file name in the current directory (case-blind; no drive).
std::string BoxFilePath(std::string_view dosName = kBoxName);

// The native path of the work file "temp.dat" beside the box file at `boxPath`.
std::string WorkFilePath(const std::string& boxPath);

// Appends `record` as one line with CR LF to the box file (created when missing) under an
// exclusive lock, flushed to disk before it returns. A last line left without CR LF by some
// other program is ended first, so the new record never joins it. Throws RunTimeError.
void AppendBoxRecord(const std::string& boxPath, const BoxRecord& record, int location = 0);

// The first line that matches the caller, with its line number; nothing when no record waits.
// Every line is searched, however many there are; a caller whose name is blank finds nothing.
// Throws RunTimeError with the open's error (53 for a missing box file).
std::optional<FoundBoxRecord> FindBoxRecord(const std::string& boxPath,
                                            std::string_view callerName, int location = 0);

// The box file's bytes without the offered record: line N when it still holds the found line,
// else the first line equal to it; every other line kept byte for byte, a last line without a
// line end given CR LF. `removed` tells whether a line was taken out.
std::string WithoutRecord(std::string_view contents, const FoundBoxRecord& found, bool* removed);

// One removal of a found record, in two steps so that a caller can do its own work (the door
// logs the pickup) after the work file is complete and before it replaces the box file:
//   BoxRemoval removal(boxPath, found);  // locks, reads, writes and flushes "temp.dat"
//   ... append the log lines ...
//   removal.Commit();                    // renames "temp.dat" over the box file, unlocks
// The box file stays locked from the constructor to Commit or destruction. Destroying an
// uncommitted removal removes the work file and leaves the box file as it was.
class BoxRemoval {
 public:
  // Throws RunTimeError when the box file cannot be read or the work file not written in full;
  // the box file is then unchanged.
  BoxRemoval(const std::string& boxPath, const FoundBoxRecord& found, int location = 0);
  BoxRemoval(const BoxRemoval&) = delete;
  BoxRemoval& operator=(const BoxRemoval&) = delete;
  ~BoxRemoval();

  // True when the box file still held the record (else Commit changes nothing).
  bool removed() const { return removed_; }
  // Puts the new box file in place. Throws RunTimeError when the rename fails: the old box
  // file is then whole and the work file gone.
  void Commit();

 private:
  std::string boxPath_;
  std::string workPath_;
  int location_;
  platform::File box_;  // open and locked until Commit or destruction
  bool removed_ = false;
  bool pending_ = false;  // the work file exists and waits for Commit
};

// RemoveBoxRecord: removes the found record from the box file in one go. `beforeReplace`, when
// given, runs once the work file is complete and before it replaces the box file (at once when
// the record is no longer there), with the box file still locked. Returns
// whether a line was removed. Throws RunTimeError; on failure the box file is whole.
bool RemoveBoxRecord(const std::string& boxPath, const FoundBoxRecord& found,
                     const std::function<void()>& beforeReplace = {}, int location = 0);

// True when the record asks for its file to be deleted after the pickup: the flag is exactly "D".
bool DeletesFileAfterPickup(const BoxRecord& record);

// The picked-up file's DOS path: directory (trailing blanks removed) + "\" + fileName as stored,
// padding blanks included, as it goes into the transfer command and the log.
std::string PickedUpFilePath(const BoxRecord& record);

// Deletes the picked-up file through the resolver (a DOS name never ends in blanks, so the
// stored padding is dropped, as the command interpreter's "del" drops it). False when the
// file could not be deleted; whether that matters is the caller's business. The drives are
// env's.
bool DeletePickedUpFile(const BoxRecord& record, const platform::Environment& env);

}  // namespace boxfile
