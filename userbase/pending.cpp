// Kinds whose readers are not built yet.
#include "userbase/readers.h"

namespace userbase::detail {

// Locating fails with a message, while scanning succeeds with no candidates. A kind that gets its
// own reader must leave the list below, or its two functions would be defined twice.
#define USERBASE_PENDING(name)                                                    \
  LocateResult Locate##name(const std::string& where) {                           \
    return CannotRead(where, "this kind of user base cannot be read yet");        \
  }                                                                               \
  ScanResult Scan##name(const Located&, std::string_view, const LookupOptions&) { \
    return std::vector<Candidate>{};                                              \
  }
USERBASE_PENDING(Mystic)
USERBASE_PENDING(Maximus)

}  // namespace userbase::detail
