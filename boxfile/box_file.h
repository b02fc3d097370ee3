// The box file: one record a line, CR LF line ends, records in the order they were added. A
// record is a BoxRecord at fixed columns or, for names and paths too long for them, a
// whole-name record in the same file. This module owns both layouts, the caller match, the
// append, the listing, the search and the removal (under flock, through a work file renamed
// over the box file). What is done with a found record (offering it, sending it, logging the
// pickup) is left to the programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/environment.h"
#include "platform/file.h"
#include "platform/result.h"
#include "platform/text.h"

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

// Which form a line of the box file holds.
enum class RecordForm {
  kNoRecord,      // a blank line, or one whose name field is blank and that is no whole-name record
  kFixedColumns,  // a BoxRecord: columns 2-20 hold the user name
  kWholeNames,    // the delete flag, 19 blanks, TAB, then user name TAB path TAB description
};

// A whole-name record: column 1 the delete flag as in a BoxRecord, columns 2-20 blank (so the
// fixed-column match finds it for nobody), column 21 a TAB, then the fields separated by TABs.
// Names and paths hold no control byte, so a TAB never stands inside them; the description is
// the rest of the line, TABs and all.
inline constexpr char kFieldSeparator = '\t';
inline constexpr size_t kSeparatorColumn = 21;

// How a record's directory and file name are joined into the one path it names.
enum class PathJoin {
  kOneBackslash,     // always one "\" between them, as the door joins a fixed record's fields
                     // (a directory typed with a trailing "\" gives two)
  kUnlessSeparator,  // none after an empty directory or one ending in "\" or "/", as the sysop's
                     // utility writes a whole-name record's path
};

// "directory\name": the directory, a "\" as `join` says, and the file name, each as given.
std::string RecordFilePath(std::string_view directory, std::string_view fileName, PathJoin join);

// One line of the box file as the programs see it, of either form (or none).
struct BoxEntry : FoundBoxRecord {
  RecordForm form = RecordForm::kNoRecord;
  bool deleteAfterPickup = false;  // column 1 is exactly "D"
  std::string userName;     // fixed: columns 2-20, trailing blanks removed; whole: the whole field
  std::string path;         // the file as the door resolves it: fixed: directory + "\" + file name,
                            // their trailing blanks removed; whole: the path as stored
  std::string directory;    // fixed: columns 21-40, trailing blanks removed; whole: the path
                            // before its last "/" or "\" ("/" for a file at the root, "" for none)
  std::string fileName;     // fixed: columns 41-53 as stored, padding included; whole: the path's
                            // last component
  std::string description;  // fixed: column 54 to the end; whole: the last field
  std::string problem;      // kNoRecord: why the line is no record, for the sysop
};

// The line (no CR LF) as an entry of its form; `lineNumber` is kept in it.
BoxEntry ReadBoxLine(std::string_view line, long long lineNumber);

// A record the sysop leaves: the programs choose the form (AppendRecord).
struct NewRecord {
  std::string userName;  // as the drop file will give it
  std::string path;      // the file's native or DOS path
  std::string description;
  bool deleteAfterPickup = false;
};

// Why a box-file operation of the sysop's did not happen.
enum class BoxProblem {
  kBadField,     // a name or path with a control byte, a blank name, a description with NUL, CR, LF
  kMissing,      // no box file
  kFileError,    // the box file could not be opened, read or written
  kLineChanged,  // the line no longer holds the text the sysop saw
};
struct BoxError {
  BoxProblem problem;
  std::string message;  // for the sysop: what and which file or field
};

// The record's fields checked as any record needs them: the user name not blank, name and path
// without control bytes (0-31, 127), the path naming a file (not ending in "/" or "\"), the
// description without NUL, CR or LF.
std::optional<BoxError> CheckNewRecord(const NewRecord& record);

// The record as a whole-name line (no CR LF), or the field that keeps it from being one.
platform::Result<std::string, BoxError> WholeNamesLine(const NewRecord& record);

// What AppendRecord wrote.
struct AppendedRecord {
  RecordForm form;
  std::string line;  // without CR LF
};

// Appends the record under the box file's lock, as AppendBoxRecord does. The fixed form is
// written only when the name (trailing blanks aside) fits 19 columns, the directory 20 and the
// file name 13, and the upper-cased directory "\" NAME that the door will open resolves to the
// same file as `path` (on a case-sensitive disk /srv/f/Report.pdf beside report.pdf does not);
// the fixed form holds the directory and file name upper-cased, the name and description as
// given. Otherwise the whole-name form, every field as given. A native file that the door's
// resolver would not find by its path (a name holding "\") is refused as kBadField, as is
// what CheckNewRecord refuses. The drives are env's.
platform::Result<AppendedRecord, BoxError> AppendRecord(const std::string& boxPath,
                                                        const NewRecord& record,
                                                        const platform::Environment& env);

// Every line of the box file, numbered from 1, of either form or marked kNoRecord.
platform::Result<std::vector<BoxEntry>, BoxError> ListBoxFile(const std::string& boxPath);

// Removes line `lineNumber` while it still holds `expectedLine` (no line end), under the lock
// and through the work file as the door's removal does, every other line kept in its order;
// kLineChanged when the line is gone or holds other text.
platform::Result<std::monostate, BoxError> RemoveBoxLine(const std::string& boxPath,
                                                         long long lineNumber,
                                                         std::string_view expectedLine);

// True when the entry is a record waiting for the caller: a fixed one by MatchesCaller, a
// whole-name one by its whole name, both without trailing blanks and with a-z folded. A caller
// whose name is blank has none.
bool IsWaitingFor(const BoxEntry& entry, std::string_view callerName);

// Text with trailing blanks removed: platform's, the one the whole tree uses.
using platform::TrimTrailingBlanks;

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

// The first record of either form waiting for the caller (IsWaitingFor), in file order;
// nothing when none waits. Every line is searched, however many there are; a caller whose name
// is blank finds nothing. A box file that cannot be opened (53 missing, or no regular file)
// comes back as the error; a read that fails past the open is thrown.
platform::FileResult<std::optional<BoxEntry>> TryFindBoxRecord(const std::string& boxPath,
                                                               std::string_view callerName,
                                                               int location = 0);
// TryFindBoxRecord that throws its error (RunTimeError, NotARegularFile).
std::optional<BoxEntry> FindBoxRecord(const std::string& boxPath, std::string_view callerName,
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

// Deletes the picked-up file (the entry's path) through the resolver; a fixed record's
// padding is dropped, as the command interpreter's "del" drops it. False when the file could
// not be deleted; whether that matters is the caller's business. The drives are env's.
bool DeletePickedUpFile(const BoxEntry& entry, const platform::Environment& env);

}  // namespace boxfile
