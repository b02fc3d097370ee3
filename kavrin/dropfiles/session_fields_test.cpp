#include "kavrin/dropfiles/session_fields.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

namespace kavrin::dropfiles {
namespace {

// Stands for a value of any member in an aggregate initialiser; only ever named unevaluated.
struct AnyMember {
  template <class T>
  operator T() const;  // NOLINT(google-explicit-constructor)
};

// The number of members of the aggregate T: the most initialisers T{...} accepts.
template <class T, class... Given>
constexpr size_t MemberCount() {
  if constexpr (requires { T{Given{}..., AnyMember{}}; }) {
    return MemberCount<T, Given..., AnyMember>();
  } else {
    return sizeof...(Given);
  }
}

// The members the table leaves out on purpose: the tool prints CarriedLines line by line.
constexpr size_t kPrintedApart = 1;

TEST(SessionFieldsTest, EveryMemberOfTheSessionHasARow) {
  EXPECT_EQ(SessionFields().size() + kPrintedApart, MemberCount<Session>())
      << "a Session member was added without its row in session_fields.cpp, so the drop-file "
         "tool would not print it";
}

TEST(SessionFieldsTest, EachRowReadsTheFieldItPoisons) {
  const Session blank;
  Session poisoned;
  PoisonSession(poisoned);
  std::set<std::string> names;
  for (const SessionField& f : SessionFields()) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(names.insert(f.name).second) << "two rows of one name";
    EXPECT_EQ(SessionFieldText(blank, f.name), f.text(blank));
    if (f.poison == nullptr) continue;
    Session one;
    f.poison(one);
    EXPECT_NE(f.text(one), f.text(blank)) << "the row's text does not read what its poison sets";
    EXPECT_EQ(f.text(one), f.text(poisoned));
  }
}

}  // namespace
}  // namespace kavrin::dropfiles
