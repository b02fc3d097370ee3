/*
 * Checks the name rules with tables and single cases: which aliases count as equal, what converts
 * between UTF-8 and code page 437, and how names are cleaned for files. Expected bytes are written
 * as hex escapes, so they do not depend on the encoding of the source.
 */
#include "userbase/names.h"

#include <gtest/gtest.h>

namespace userbase {
namespace {

TEST(NamesTest, SynchronetAliasRule) {
  struct Case {
    const char* stored;
    const char* typed;
    bool equal;
  } cases[] = {
      {"J.Doe", "jdoe", true},
      {"J.Doe", "J Doe!", true},
      {"Sysop", "sysop@home", true},
      {"me@home", "ME@work", true},
      {"J.Doe", "jdoe2", false},
      {"!!", "??", false},
      {"", "", false},
      {"J\x81rgen", "Jrgen", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.typed);
    EXPECT_EQ(SynchronetAliasEquals(c.stored, c.typed), c.equal);
  }
}

TEST(NamesTest, CharacterSets) {
  EXPECT_EQ(Utf8ToCp437("J\xC3\xBCrgen Gro\xC3\x9F"), "J\x81rgen Gro\xE1");
  EXPECT_EQ(Utf8ToCp437("\xE2\x82\xAC"), "?");        // the euro sign is not in code page 437
  EXPECT_EQ(Utf8ToCp437("plain"), std::nullopt);      // nothing to convert
  EXPECT_EQ(Utf8ToCp437("J\x81rgen"), std::nullopt);  // code page 437 already
  EXPECT_EQ(Utf8ToCp437("\xC3"), std::nullopt);       // cut short
  EXPECT_EQ(Utf8ToCp437("\xC0\xAF"), std::nullopt);   // overlong
  EXPECT_EQ(Cp437ToUtf8("J\x81rgen"), "J\xC3\xBCrgen");
  EXPECT_FALSE(IsUtf8("\xED\xA0\x80"));  // a surrogate
}

TEST(NamesTest, EnigmaCleansNamesLikeFileNames) {
  struct Case {
    const char* name;
    const char* clean;
  } cases[] = {
      {"John Doe", "John Doe"},
      {"a/b\\c:d*e?f\"g<h>i|j", "abcdefghij"},
      {"Dot. ", "Dot"},
      {"..", ""},
      {"con", ""},
      {"LPT1.txt", ""},
      {"Console", "Console"},
      {"tab\there", "tabhere"},
      {"J\xC3\xBCrgen", "J\xC3\xBCrgen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SanitizeFilename(c.name), c.clean);
  }
  // One-byte characters leave nothing to step back over, so the cut falls at exactly 255.
  EXPECT_EQ(SanitizeFilename(std::string(300, 'x')).size(), 255u);
}

}  // namespace
}  // namespace userbase
