#include "kavrin/dropfiles/get_sys.h"

#include <iterator>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/formats.h"

namespace kavrin::dropfiles {

namespace {

using Reader = void (*)(Session& s, platform::Clock& clock);

// Readers by kind code; index 0 is "no drop file".
constexpr Reader kReaders[] = {
    nullptr,        ReadPcboardSys, ReadUsersSys,    ReadDoorSys,   ReadCallinfoBbs, ReadChainTxt,
    ReadDorinfoDef, ReadSfdoorsDat, ReadUserinfoDat, ReadGtuserBbs, ReadTribbsSys,
};

// Configuration lines 5 and 6 for GTUSER.BBS: a value of 0 or less becomes 1.
int16_t AtLeastOne(const std::string& line) {
  int16_t n = Number16(Trim(line));
  return n <= 0 ? int16_t{1} : n;
}

}  // namespace

void ReadDropFile(int kind, Session& s, platform::Clock& clock, const ReadOptions& options) {
  if (kind <= 0 || kind >= static_cast<int>(std::size(kReaders))) {
    throw platform::RunTimeError(platform::kIllegalFunctionCall, 0,
                                 "no drop-file reader for kind " + std::to_string(kind));
  }
  if (kind == kGtuserBbs) {
    if (options.ConfigLine5) s.ComPort = AtLeastOne(*options.ConfigLine5);
    if (options.ConfigLine6) s.NodeNumber = AtLeastOne(*options.ConfigLine6);
  }
  kReaders[kind](s, clock);
}

}  // namespace kavrin::dropfiles
