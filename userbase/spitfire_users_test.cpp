/*
 * Checks the Spitfire name lookup against files built byte by byte in a scratch directory.
 * UserRecord makes one record, and the fixture's Write puts a run of them at path_, which the
 * tests then open and search. The cases cover name matching, the partial record at the end, a
 * search beyond one read, the record limit, and paths that are missing or no regular file. The
 * command-tail test works on strings alone and needs no fixture.
 */
#include "userbase/spitfire_users.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/dos_error.h"
#include "platform/file.h"
#include "testing/non_regular_files.h"
#include "testing/scratch_dir.h"

namespace userbase {
namespace {

namespace fs = std::filesystem;

// A 315-byte Spitfire record: length byte, the 30 name bytes, the rest filled with 'x'.
std::string UserRecord(uint8_t length, std::string slot) {
  // Pads a short name and cuts a long one without touching `length`, so the two can disagree:
  // length 3 with "BobCATHERINE" leaves nine characters that must not count.
  slot.resize(kSpitfireNameLength, ' ');
  std::string record(1, static_cast<char>(length));
  record += slot;
  record.resize(kSpitfireRecordLength, 'x');
  return record;
}

class SpitfireUsersTest : public ::testing::Test {
 protected:
  // Sets the path only. No file exists until a test writes one, which MissingFileIsNotCreated
  // relies on.
  void SetUp() override { path_ = (dir_ / "SFUSERS.DAT").string(); }
  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }

  testing_fakes::ScratchDir scratch_{"spitfire_users_test_"};
  // Must stay below scratch_, since members are initialised in the order they are declared.
  fs::path dir_ = scratch_.path();
  std::string path_;
};

TEST_F(SpitfireUsersTest, FindSpitfireUser) {
  const std::string users = UserRecord(10, "John Smith") +
                            UserRecord(12, "Mary Jones") +    // L beyond the name: blanks
                            UserRecord(3, "BobCATHERINE") +   // left over from a longer name
                            UserRecord(255, " Lead Blank") +  // L over 30: the whole slot
                            UserRecord(5, "\x8E" + std::string("RGER")) +  // not a-z: as is
                            UserRecord(25, "ABCDEFGHIJKLMNOPQRSTUVWXY");
  // clang-format off
  struct Case {
    const char* name;
    std::string typed;
    bool found;
  } cases[] = {
      {"small letters", "JOHN SMITH", true},
      {"trailing blanks typed", "JOHN SMITH         ", true},
      {"L larger than the name", "MARY JONES", true},
      {"only the first L characters count", "BOB", true},
      {"the left-over characters do not", "BOBCATHERINE", false},
      {"a leading blank counts", " LEAD BLANK", true},
      {"without it no match", "LEAD BLANK", false},
      {"accented capital kept", "\x8E" "RGER", true},
      {"accented small letter is another letter", "\x84" "RGER", false},
      {"20 to 30 characters cannot be typed whole", "ABCDEFGHIJKLMNOPQRS", false},
      {"unknown name", "NOBODY", false},
      {"empty name and no empty record", "", false},
  };
  // clang-format on
  Write(users + std::string(100, 'z'));  // a partial record at the end is ignored
  // One open file serves all the cases, so each search must start again at the first record,
  // wherever the last one stopped.
  SpitfireUserFile file = SpitfireUserFile::Open(path_);
  EXPECT_EQ(file.RecordCount(), 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file.FindSpitfireUser(c.typed), c.found);
  }
}

TEST_F(SpitfireUsersTest, EmptyNameIsNotFoundEvenBesideAnEmptyRecord) {
  // A record with a blank name could never be matched by a caller: an empty name is no user.
  Write(UserRecord(10, "John Smith") + UserRecord(0, "Old Name Left"));
  SpitfireUserFile file = SpitfireUserFile::Open(path_);
  // Blanks alone trim to an empty key, which SpitfireNameEquals would match with the zero-length
  // name of the second record. The early return in FindSpitfireUser prevents that.
  EXPECT_FALSE(file.FindSpitfireUser("                   "));
  EXPECT_FALSE(file.FindSpitfireUser(""));
}

TEST_F(SpitfireUsersTest, NameInThePartialRecordIsNotFound) {
  // The 40 bytes kept hold the length byte and the whole name slot, so only the record count keeps
  // "LAST" from matching.
  Write(UserRecord(10, "John Smith") + UserRecord(4, "LAST").substr(0, 40));
  SpitfireUserFile file = SpitfireUserFile::Open(path_);
  EXPECT_EQ(file.RecordCount(), 1);
  EXPECT_FALSE(file.FindSpitfireUser("LAST"));
}

TEST_F(SpitfireUsersTest, LastOfManyRecordsIsFound) {
  std::string users;
  // 1,001 records take five reads of up to 208, which puts the match at the end of the last,
  // shorter one.
  for (int i = 0; i < 1000; ++i) users += UserRecord(4, "USER");
  users += UserRecord(4, "LAST");
  Write(users);
  EXPECT_TRUE(SpitfireUserFile::Open(path_).FindSpitfireUser("LAST"));
}

TEST_F(SpitfireUsersTest, RecordCountLimits) {
  { std::ofstream out(path_, std::ios::binary); }
  // The largest file accepted: 314 bytes are one short of another record, so the count stays at
  // 32,767.
  fs::resize_file(path_, kMaxSpitfireRecords * kSpitfireRecordLength + 314);
  EXPECT_EQ(SpitfireUserFile::Open(path_).RecordCount(), kMaxSpitfireRecords);
  fs::resize_file(path_, (kMaxSpitfireRecords + 1) * kSpitfireRecordLength);
  try {
    SpitfireUserFile::Open(path_);
    FAIL() << "opened a file of 32768 records";
  } catch (const platform::RunTimeError& e) {
    EXPECT_EQ(e.number(), platform::kOverflow);
  }
}

TEST_F(SpitfireUsersTest, MissingFileIsNotCreated) {
  EXPECT_THROW(SpitfireUserFile::Open(path_), platform::RunTimeError);
  // A failed open must not leave an empty user file behind.
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SpitfireUsersTest, WhatIsNoFileFailsAtOnce) {
  for (const testing_fakes::NonRegularFile& thing :
       testing_fakes::MakeNonRegularFiles(dir_, "SFUSERS.DAT")) {
    SCOPED_TRACE(thing.what);
    // Declared before the open so that its scope covers the call: the failure has to be prompt as
    // well as of the right type.
    testing_fakes::OneSecondAtMost deadline;
    EXPECT_THROW(SpitfireUserFile::Open(thing.path), platform::NotARegularFile);
  }
}

TEST(SpitfireUserFilePathTest, CommandTail) {
  // clang-format off
  struct Case {
    const char* tail;
    const char* path;
  } cases[] = {
      {"c:\\sf", "C:\\SF\\SFUSERS.DAT"},
      {"   C:\\Sf", "C:\\SF\\SFUSERS.DAT"},
      {"c:\\sf ", "C:\\SF \\SFUSERS.DAT"},
      {"", "\\SFUSERS.DAT"},
      {"/srv/sf", "/SRV/SF\\SFUSERS.DAT"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    // Trailing blanks and forward slashes stay as typed: "/srv/sf" becomes "/SRV/SF", and the file
    // name still follows a backslash.
    EXPECT_EQ(SpitfireUserFileDosPath(c.tail), c.path);
  }
}

}  // namespace
}  // namespace userbase
