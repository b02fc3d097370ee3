/*
 * Checks the translation of errno values and the contents of the failure built from them. The
 * expected numbers are written out as literals, so a changed enum value shows up here as well as a
 * changed table row.
 */
#include "platform/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

TEST(DosErrorTest, MapsOsErrorsToTheSystemsNumbers) {
  struct Case {
    const char* name;
    int err;
    int expected;
  };
  // clang-format off
  const Case cases[] = {
      {"missing file", ENOENT, 53},     {"missing directory", ENOTDIR, 76},
      {"permission", EACCES, 70},       {"read-only disk", EROFS, 70},
      {"disk full", ENOSPC, 61},        {"quota", EDQUOT, 61},
      {"device error", EIO, 57},        {"name too long", ENAMETOOLONG, 64},
      {"directory as file", EISDIR, 75}, {"unlisted error", EPIPE, 57},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosErrorFromErrno(c.err), c.expected);
  }
}

TEST(DosErrorTest, FailureNamesOperationAndPathAndKeepsLocation) {
  RunTimeError e = OsFailure(ENOENT, "open", "/srv/bbs/DOOR.SYS", 30);
  EXPECT_EQ(e.number(), 53);
  EXPECT_EQ(e.location(), 30);
  // Looks for a part of the message, since the text from strerror follows it.
  EXPECT_NE(std::string(e.what()).find("open /srv/bbs/DOOR.SYS"), std::string::npos);
  EXPECT_EQ(e.path(), "/srv/bbs/DOOR.SYS");
}

// A relative name is shown as the full path it stands for; the name as given is kept beside.
TEST(DosErrorTest, FailureOfARelativeNameShowsItsFullPath) {
  RunTimeError e = OsFailure(ENOENT, "open", "./door/ZUNO.CFG");
  // The "./" is gone because FullPath normalises the joined path, while path() below still has it.
  EXPECT_EQ(std::string(e.what()),
            "open " + CurrentDirectory() + "/door/ZUNO.CFG: No such file or directory");
  EXPECT_EQ(e.path(), "./door/ZUNO.CFG");
}

}  // namespace
}  // namespace platform
