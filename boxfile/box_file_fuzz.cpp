// Fuzz target for the box file: arbitrary bytes as a box file, searched for a caller and the
// found record removed, and the same bytes as the fields of a whole-name record. Nothing may
// crash or read out of bounds; a removal must leave exactly the other lines; a whole-name line
// must read back as the fields written and never match a caller by the fixed columns.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "boxfile/box_file.h"
#include "platform/dos_error.h"
#include "platform/file.h"
#include "testing/scratch_dir.h"

namespace {

// The box file lives in a directory of its own, removed again when the run ends.
const std::string& BoxPath() {
  static const testing_fakes::ScratchDir work("box_file_fuzz_");
  static const std::string box = (work / "zuno.dat").string();
  return box;
}

size_t CountLines(std::string_view bytes) {
  size_t lines = 0;
  for (size_t pos = 0; pos < bytes.size(); ++lines) {
    size_t lf = bytes.find('\n', pos);
    pos = (lf == std::string_view::npos) ? bytes.size() : lf + 1;
  }
  return lines;
}

// Every whole-name line, whatever else it holds, is written back from its fields as the same
// record, and its blank name columns match no caller that has a name.
void CheckWholeNames(const boxfile::BoxEntry& entry, std::string_view caller) {
  if (entry.form != boxfile::RecordForm::kWholeNames) return;
  if (!boxfile::TrimTrailingBlanks(caller).empty() && boxfile::MatchesCaller(entry.line, caller)) {
    __builtin_trap();
  }
  if (boxfile::MatchesCaller(entry.line, entry.userName)) __builtin_trap();
  auto again = boxfile::WholeNamesLine(
      {entry.userName, entry.path, entry.description, entry.deleteAfterPickup});
  if (!again.ok()) __builtin_trap();
  boxfile::BoxEntry back = boxfile::ReadBoxLine(again.value(), entry.lineNumber);
  if (back.form != entry.form || back.userName != entry.userName || back.path != entry.path ||
      back.description != entry.description || back.fileName != entry.fileName ||
      back.directory != entry.directory || back.deleteAfterPickup != entry.deleteAfterPickup) {
    __builtin_trap();
  }
  // The flag aside (any byte but "D" keeps the file and is written back as "K"), the line is
  // the one read.
  if (again.value().substr(1) != entry.line.substr(1)) __builtin_trap();
}

// The caller's name, the box file's first line and the rest as a record's name, path and
// description: a record that may be stored reads back exactly.
void CheckWriteThenRead(std::string_view caller, std::string_view contents) {
  size_t lf = contents.find('\n');
  boxfile::NewRecord record{
      std::string(caller), std::string(contents.substr(0, lf)),
      lf == std::string_view::npos ? "" : std::string(contents.substr(lf + 1)),
      !caller.empty() && caller[0] == 'D'};
  auto line = boxfile::WholeNamesLine(record);
  if (!line.ok()) return;
  boxfile::BoxEntry entry = boxfile::ReadBoxLine(line.value(), 1);
  if (entry.form != boxfile::RecordForm::kWholeNames || entry.userName != record.userName ||
      entry.path != record.path || entry.description != record.description ||
      entry.deleteAfterPickup != record.deleteAfterPickup) {
    __builtin_trap();
  }
  CheckWholeNames(entry, caller);
}

}  // namespace

// Input: one byte giving the caller name's length (up to 31), the name, then the box file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nameLength = std::min<size_t>(static_cast<uint8_t>(input[0]) & 31u, input.size() - 1);
  std::string caller(input.substr(1, nameLength));
  std::string contents(input.substr(1 + nameLength));

  CheckWriteThenRead(caller, contents);
  const std::string& path = BoxPath();
  platform::ReplaceFile(path, ".work", contents);
  try {
    auto listed = boxfile::ListBoxFile(path);
    if (!listed.ok()) __builtin_trap();
    for (const boxfile::BoxEntry& entry : listed.value()) CheckWholeNames(entry, caller);
    auto found = boxfile::FindBoxRecord(path, caller);
    if (!found) return 0;
    if (!boxfile::IsWaitingFor(*found, caller)) __builtin_trap();
    // The first record waiting: no line before it waits for the caller.
    for (const boxfile::BoxEntry& entry : listed.value()) {
      if (entry.lineNumber == found->lineNumber) break;
      if (boxfile::IsWaitingFor(entry, caller)) __builtin_trap();
    }
    bool removed = boxfile::RemoveBoxRecord(path, *found);
    std::string after = platform::ReadWholeFile(path);
    if (!removed) __builtin_trap();
    if (CountLines(after) + 1 != CountLines(contents)) __builtin_trap();
    if (after.size() > contents.size() + 2) __builtin_trap();
    // The record built from the line must give the line back when it was a full record.
    boxfile::BoxRecord record = found->record();
    if (found->form == boxfile::RecordForm::kFixedColumns &&
        found->line.size() >= boxfile::kDescriptionColumn - 1 && record.ToLine() != found->line) {
      __builtin_trap();
    }
  } catch (const platform::RunTimeError&) {
    __builtin_trap();  // a box file of any length and content is searched and rewritten
  }
  return 0;
}
