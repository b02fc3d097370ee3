#include "kavrin/dropfiles/put_sys.h"

#include "kavrin/dropfiles/formats.h"

namespace kavrin::dropfiles {

WriteResult WriteDropFile(const Session& s, platform::Clock& clock) {
  switch (s.DropFileType) {
    case kPcboardSys:
    case kUsersSys:
      WritePcboard(s, clock);
      break;
    case kDoorSys:
      WriteDoorSys(s);
      break;
    case kCallinfoBbs:
      WriteCallinfoBbs(s);
      break;
    case kDorinfoDef:
      WriteDorinfoDef(s);
      break;
    case kSfdoorsDat:
      WriteSfdoorsDat(s);
      break;
    case kUserinfoDat:
      WriteUserinfoDat(s);
      break;
    case kTribbsSys:
      WriteTribbsSys(s);
      break;
    case kChainTxt:
    case kGtuserBbs:
      return WriteResult::kNothingToWrite;
    default:
      return WriteResult::kNoDropFileRead;
  }
  return WriteResult::kWritten;
}

}  // namespace kavrin::dropfiles
