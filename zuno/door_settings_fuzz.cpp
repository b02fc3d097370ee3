// Fuzz target for the door's configuration file: the kit and the door read the same file, and
// must see the same lines. A file of six lines or more by the kit's count always gives the
// door its two items, one of fewer than five never does, and an item 5 or 6 on a line without
// a comma is that line as the kit reads it, trimmed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kavrin/dropfiles/drop_file.h"
#include "zuno/nestora_door.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  const int lines = kavrin::dropfiles::CountDropLines(contents);
  const auto settings = zuno::ParseDoorSettings(contents);
  if (lines >= 6 && !settings.ok()) __builtin_trap();
  if (lines < 5 && settings.ok()) __builtin_trap();
  if (!settings.ok()) {
    if (settings.error().reason.empty()) __builtin_trap();
    return 0;
  }
  const std::vector<std::string> kit = kavrin::dropfiles::SplitDropLines(contents, 6, false);
  const std::string& line5 = kit[5];
  if (line5.find(',') == std::string::npos) {
    if (settings.value().LogFilePath != kavrin::dropfiles::Trim(line5)) __builtin_trap();
    const std::string& line6 = kit[6];
    if (lines >= 6 && line6.find(',') == std::string::npos &&
        settings.value().CountDownload != kavrin::dropfiles::Trim(line6)) {
      __builtin_trap();
    }
  }
  return 0;
}
