/*
 * Tests a lookup built from a map and the merging of settings into a list of entries. Both tests
 * walk a table of cases and put the case's name in the trace.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(Environment, AMapIsLookedUpAsTheProcessEnvironmentWouldBe) {
  Environment env = MapEnvironment({{"KAVRIN_COM1", "/dev/pts/3"}, {"PCBNODE", ""}});
  Environment copy = env;
  env = nullptr;  // the copy keeps the values alive
  struct Case {
    const char* name;
    const char* lookedUp;  // nullptr: unset
    std::string value;     // with fallback "none"
  } cases[] = {
      {"KAVRIN_COM1", "/dev/pts/3", "/dev/pts/3"},
      {"PCBNODE", "", "none"},  // set but empty: the fallback
      {"PCBDIR", nullptr, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* found = copy(c.name);
    // Unset must come back as nullptr and set-but-empty as "", so nullness is compared first and
    // the text only when both sides have one.
    EXPECT_EQ(found == nullptr, c.lookedUp == nullptr);
    if (found != nullptr && c.lookedUp != nullptr) {
      EXPECT_STREQ(found, c.lookedUp);
    }
    EXPECT_EQ(EnvironmentValue(copy, c.name, "none"), c.value);
  }
  // Calling an empty std::function throws std::bad_function_call, so the fallback has to come back
  // without that exception getting out.
  EXPECT_EQ(EnvironmentValue(Environment(), "PATH", "none"), "none");  // no environment at all
}

// KAVRIN_SOCKE and KAVRIN_SOCKET_OLD must both survive KAVRIN_SOCKET=raw, so a match needs the
// whole name up to the '='.
TEST(Environment, SettingsReplaceTheEntryOfTheirNameOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> base;
    std::vector<std::string> settings;
    std::vector<std::string> entries;
  } cases[] = {
      {"replaced", {"LC_ALL=de_DE.UTF-8", "PATH=/bin"}, {"LC_ALL=C"}, {"PATH=/bin", "LC_ALL=C"}},
      {"added", {"PATH=/bin"}, {"KAVRIN_SOCKET=raw"}, {"PATH=/bin", "KAVRIN_SOCKET=raw"}},
      {"a longer name is another variable",
       {"KAVRIN_SOCKET_OLD=1", "KAVRIN_SOCKE=2"},
       {"KAVRIN_SOCKET=raw"},
       {"KAVRIN_SOCKET_OLD=1", "KAVRIN_SOCKE=2", "KAVRIN_SOCKET=raw"}},
      {"nothing to put in", {"PATH=/bin"}, {}, {"PATH=/bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EntriesWith(c.base, c.settings), c.entries);
  }
}

}  // namespace
}  // namespace platform
