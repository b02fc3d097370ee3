// Fuzz target for the box file: arbitrary bytes as a box file, searched for a caller and the
// found record removed. Nothing may crash or read out of bounds, and a removal must leave
// exactly the other lines.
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

}  // namespace

// Input: one byte giving the caller name's length (up to 31), the name, then the box file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nameLength = std::min<size_t>(static_cast<uint8_t>(input[0]) & 31u, input.size() - 1);
  std::string caller(input.substr(1, nameLength));
  std::string contents(input.substr(1 + nameLength));

  const std::string& path = BoxPath();
  platform::ReplaceFile(path, ".work", contents);
  try {
    auto found = boxfile::FindBoxRecord(path, caller);
    if (!found) return 0;
    if (!boxfile::MatchesCaller(found->line, caller)) __builtin_trap();
    bool removed = boxfile::RemoveBoxRecord(path, *found);
    std::string after = platform::ReadWholeFile(path);
    if (!removed) __builtin_trap();
    if (CountLines(after) + 1 != CountLines(contents)) __builtin_trap();
    if (after.size() > contents.size() + 2) __builtin_trap();
    // The record built from the line must give the line back when it was a full record.
    boxfile::BoxRecord record = found->record();
    if (found->line.size() >= boxfile::kDescriptionColumn - 1 && record.ToLine() != found->line) {
      __builtin_trap();
    }
  } catch (const platform::RunTimeError&) {
    __builtin_trap();  // a box file of any length and content is searched and rewritten
  }
  return 0;
}
