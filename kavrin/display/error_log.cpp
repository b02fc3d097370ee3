/*
 * Builds the texts that report a run-time error and appends the log's share of them to disk. The
 * log line carries numbers, date and time, while the sysop's line adds the message's words, the
 * failing operation and the current directory. Nothing is kept between calls: each append opens,
 * writes and closes the file afresh. A failed append is passed on to the caller after a log it
 * created, if still empty, has been removed.
 */
#include "kavrin/display/error_log.h"

#include <sys/stat.h>

#include "platform/dos_error.h"
#include "platform/file.h"

namespace kavrin {

namespace {

struct ErrorText {
  int number;
  std::string_view message;
};

// clang-format off
constexpr ErrorText kMessages[] = {
    {1, "NEXT without FOR"},       {2, "Syntax Error"},
    {3, "RETURN without GOSUB"},   {4, "Out of DATA"},
    {5, "Illegal Function Call"},  {6, "Overflow"},
    {7, "Out of Memory"},          {9, "Subscript out of range"},
    {10, "Duplicate Definition"},  {11, "Division by Zero"},
    {13, "Type Mismatch"},         {14, "Out of String Space"},
    {24, "Device Timeout"},        {26, "FOR without NEXT"},
    {29, "WHILE without WEND"},    {30, "WEND without WHILE"},
    {50, "FIELD overflow"},        {52, "Bad File Number"},
    {53, "File not found"},        {54, "Bad File Mode"},
    {55, "File already OPEN"},     {57, "Device I/O Error"},
    {58, "File Already Exists"},   {61, "Disk Full"},
    {62, "Input Past End"},        {63, "Bad record number"},
    {64, "Bad file name"},         {68, "Device unavailable"},
    {70, "Permission denied"},     {75, "Path/File access error"},
    {76, "Path not found"},
};
// clang-format on

}  // namespace

std::string_view ErrorMessage(int number) {
  for (const ErrorText& row : kMessages) {
    if (row.number == number) return row.message;
  }
  return "Undefined error";
}

std::string PrintedNumber(long value) {
  // std::to_string supplies the minus sign itself, so only zero and positive values get the
  // leading blank: 53 gives " 53 ", -1 gives "-1 ".
  return (value < 0 ? "" : " ") + std::to_string(value) + " ";
}

std::string ErrorLogLine(int number, int line, const platform::WallTime& when) {
  return "Kavrin: ERROR # " + PrintedNumber(number) + " in Line" + PrintedNumber(line) + " ON " +
         platform::DateText(when) + " AT " + platform::TimeText(when) + "\r\n";
}

std::string SysopErrorLine(int number, int line, std::string_view what, std::string_view path,
                           std::string_view currentDirectory) {
  const bool notFound = number == platform::kFileNotFound || number == platform::kPathNotFound;
  // Both conditions are needed: error 61 on a relative name, or error 53 on a full path, falls
  // through to the long form below.
  if (notFound && !path.empty() && path.front() != '/') {
    return std::string(path) + " not found in " + std::string(currentDirectory) +
           ": the door runs in its own directory";
  }
  return std::string(ErrorMessage(number)) + " (error " + std::to_string(number) + " in line " +
         std::to_string(line) + "): " + std::string(what) + "; current directory " +
         std::string(currentDirectory);
}

void AppendErrorLog(const std::string& path, std::string_view line) {
  struct stat st;
  // lstat does not follow links, so a link whose target is missing counts as existing and is never
  // removed below.
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  try {
    platform::File log = platform::File::Open(path, platform::OpenMode::kAppend);
    log.WriteAll(line);
    log.Close();
  } catch (const platform::RunTimeError&) {
    // A log made just now that a full disk kept empty is no log: it does not stay behind. One
    // that another program has written to meanwhile is left as it is.
    if (!existed && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
      platform::RemoveFile(path);
    }
    // Rethrown after the tidying, so the caller can still report why the write failed.
    throw;
  }
}

}  // namespace kavrin
