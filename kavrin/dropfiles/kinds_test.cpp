#include "kavrin/dropfiles/kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kavrin/dropfiles/drop_file.h"
#include "kavrin/dropfiles/session_fields.h"
#include "kavrin/dropfiles/test_support.h"

namespace kavrin::dropfiles {
namespace {

// The file name a BBS writes for a row: DORINFOx.DEF with a node digit.
std::string PathFor(const DropFileFormat& f) {
  std::string name(f.name);
  if (size_t x = name.find('x'); x != std::string::npos) name[x] = '1';
  return "C:\\BBS\\" + name;
}

TEST(KindsTableTest, CodesRunFromOneWithoutGapsAndNoneTwice) {
  std::vector<int> codes;
  for (const DropFileFormat& f : kDropFileFormats) codes.push_back(f.kind);
  std::sort(codes.begin(), codes.end());
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], static_cast<int>(i) + 1);
  EXPECT_EQ(FormatOf(kNoDropFile), nullptr);
  EXPECT_EQ(FormatOf(static_cast<int>(codes.size()) + 1), nullptr);
}

// A row placed after one whose test also takes its name would never be chosen.
TEST(KindsTableTest, EveryKindsOwnNameSelectsIt) {
  for (const DropFileFormat& f : kDropFileFormats) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(SelectDropFile(PathFor(f)), f.kind);
  }
}

TEST(KindsTableTest, EveryRowHasAReaderItsLocationsAndItsFixtures) {
  for (const DropFileFormat& f : kDropFileFormats) {
    SCOPED_TRACE(f.name);
    EXPECT_NE(f.read, nullptr);
    EXPECT_GT(f.readLocation, 0);
    EXPECT_EQ(f.writeLocation > 0, f.write != nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(test::Fixture(std::string(f.stem))));
  }
}

// The line tables name the session field each line fills; a name that is no field, lines out
// of order, or a row that writes in a format that is never written back is a slip in a table.
TEST(KindsTableTest, LineTablesNameRealFieldsInLineOrder) {
  for (const DropFileFormat& f : kDropFileFormats) {
    if (!f.lines) continue;
    SCOPED_TRACE(f.name);
    int last = 0;
    for (const LineRule& row : f.lines()) {
      SCOPED_TRACE(row.line);
      EXPECT_GT(row.line, last);
      last = row.line;
      std::string field = row.field;
      bool known = field == "carried" ||
                   std::any_of(SessionFields().begin(), SessionFields().end(),
                               [&](const SessionField& s) { return field == s.name; });
      EXPECT_TRUE(known) << field;
      EXPECT_NE(row.read, nullptr);
      EXPECT_EQ(row.write != nullptr, f.write != nullptr);
    }
  }
}

}  // namespace
}  // namespace kavrin::dropfiles
