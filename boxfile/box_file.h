// The box file: one BoxRecord a line at fixed columns, CR LF line ends, records in the order
// they were added. This module owns the record layout, the caller match, the append, the search
// and the removal (under flock, through a work file renamed over the box file). What is done
// with a found record (offering it, sending it, logging the pickup) is left to the programs.
#pragma once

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
std::optional<FoundBoxRecord> FindBoxRecord(const std::string& boxPath, std::string_view callerName,
                                            int location = 0);

// Removes the offered record from the box file: line N when it still holds the found line,
// else the first line equal to it; every other line kept byte for byte (records added since the
// search too), a last line without a line end given CR LF. Under the box file's lock the file is
// copied to the work file "temp.dat" beside the real box file (a box file that is a link stays
// a link) a buffer at a time, so memory stays the same whatever the file's size; the work file
// is flushed and renamed over the box file. Returns whether a line was removed. Throws
// RunTimeError; on failure the box file is whole and no work file is left.
bool RemoveBoxRecord(const std::string& boxPath, const FoundBoxRecord& found, int location = 0);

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
