/*
 * Exercises the choice of a door's directory, the list of directories searched and the naming of
 * sockets against real files in a temporary folder. The fixture points both fixed places into that
 * folder, so the real /run and /tmp/kavrin directories play no part. The run directory is named
 * but not created, so a door without a setting falls through to the one under tmpBase until a test
 * puts something at the run path. Directory checks look at the returned path or problem and, where
 * it matters, at the mode left on disk.
 */
#include "kavrin/spy/spy_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kavrin::spy {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// sticky and set-id bits along with the permissions.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class SpyPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable string, and
    // root_ is taken from it afterwards.
    std::string pattern = (fs::temp_directory_path() / "nestora-spy-place-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    places_.runDirectory = (root_ / "run-kavrin").string();
    places_.tmpBase = (root_ / "tmp").string();
    fs::create_directory(places_.tmpBase);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Private() const { return places_.tmpBase + "/kavrin-" + std::to_string(uid_); }

  fs::path root_;
  SpyPlaces places_;
  // What a test creates belongs to the effective uid, so this is the owner the door finds on
  // planted directories.
  uid_t uid_ = ::geteuid();
};

// The calls build on one another: the second needs the run directory still absent, and the third
// shows that it wins once it exists, even though the private directory is there by then.
TEST_F(SpyPlaceTest, TheDoorTakesTheSettingThenTheRunDirectoryThenItsOwnInTmp) {
  std::string named = (root_ / "named").string();
  SpyDirectory chosen = DoorSpyDirectory(named.c_str(), uid_, places_);
  EXPECT_EQ(chosen.path, named);
  EXPECT_EQ(ModeOf(named), 0700u);  // made, for the sysop alone

  chosen = DoorSpyDirectory("", uid_, places_);  // an empty setting counts as none
  EXPECT_EQ(chosen.path, Private());
  EXPECT_EQ(ModeOf(Private()), 0700u);

  fs::create_directory(places_.runDirectory);
  chosen = DoorSpyDirectory(nullptr, uid_, places_);
  EXPECT_EQ(chosen.path, places_.runDirectory);
}

TEST_F(SpyPlaceTest, ANamedDirectoryOthersMayWriteToIsRefused) {
  const fs::path open = root_ / "open";
  // Created first and then given its mode with chmod, because the umask would strip bits from a
  // mode set at creation.
  fs::create_directory(open);
  ::chmod(open.c_str(), 01777);
  fs::create_directory_symlink(open, root_ / "link");
  const fs::path shared = root_ / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 0770);  // the BBS's group may
  // The link must be refused with its target's mode, 1777; the sticky bit does not make the
  // directory acceptable.
  for (const fs::path& path : {open, root_ / "link"}) {
    SCOPED_TRACE(path);
    SpyDirectory chosen = DoorSpyDirectory(path.c_str(), uid_, places_);
    EXPECT_EQ(chosen.path, "");
    EXPECT_NE(chosen.problem.find("any user may write to it (mode 1777)"), std::string::npos)
        << chosen.problem;
  }
  EXPECT_EQ(DoorSpyDirectory(shared.c_str(), uid_, places_).path, shared.string());
}

TEST_F(SpyPlaceTest, TheDirectoryInTmpIsUsedOnlyWhenItIsOursAlone) {
  struct Case {
    const char* name;
    void (*plant)(const std::string& path, const fs::path& root);
    // Added to uid_ for both the door and the directory's name. With 1, the directory is
    // kavrin-<uid_+1> but still belongs to uid_, which gives a foreign owner without needing root
    // to chown.
    uid_t uidOffset;  // the door runs as another user than the directory's owner
    bool used;
    // A refused entry must keep its mode. For the link this is the link's own 0777, as Linux
    // reports it.
    mode_t modeAfter;
  } cases[] = {
      {"opened to others: closed again",
       [](const std::string& path, const fs::path&) {
         fs::create_directory(path);
         ::chmod(path.c_str(), 0777);
       },
       0, true, 0700},
      {"another user's",
       [](const std::string& path, const fs::path&) {
         fs::create_directory(path);
         ::chmod(path.c_str(), 0755);
       },
       1, false, 0755},
      {"a link to a directory",
       [](const std::string& path, const fs::path& root) {
         fs::create_directory(root / "elsewhere");
         fs::create_directory_symlink(root / "elsewhere", path);
       },
       0, false, 0777},
      {"a plain file",
       [](const std::string& path, const fs::path&) {
         std::ofstream(path) << "x";
         ::chmod(path.c_str(), 0644);
       },
       0, false, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uid_t door = uid_ + c.uidOffset;
    std::string path = places_.tmpBase + "/kavrin-" + std::to_string(door);
    fs::remove_all(path);
    c.plant(path, root_);
    SpyDirectory chosen = DoorSpyDirectory(nullptr, door, places_);
    EXPECT_EQ(chosen.path.empty(), !c.used);
    EXPECT_EQ(chosen.problem.empty(), c.used) << chosen.problem;
    EXPECT_EQ(ModeOf(path), c.modeAfter);
    fs::remove_all(path);
    // Removing the link leaves its target behind, so the target is removed separately.
    fs::remove_all(root_ / "elsewhere");
  }
}

TEST_F(SpyPlaceTest, ARunDirectoryThatIsNotOneIsPassedOver) {
  std::ofstream(places_.runDirectory) << "not a directory";
  EXPECT_EQ(DoorSpyDirectory(nullptr, uid_, places_).path, Private());
}

// Created out of order, with one name that does not match, so root's list has to come out sorted
// and filtered, with kavrin-0 listed once although it is also root's own.
TEST_F(SpyPlaceTest, TheSpySearchesWhereTheDoorsPutTheirSockets) {
  for (const char* other : {"kavrin-1001", "kavrin-0", "kavrin-1000", "something-else"}) {
    fs::create_directory(fs::path(places_.tmpBase) / other);
  }
  const std::string run = places_.runDirectory, tmp = places_.tmpBase;
  struct Case {
    const char* name;
    const char* option;
    const char* setting;
    uid_t uid;
    std::vector<std::string> expected;
  } cases[] = {
      {"--dir alone", "/srv/spy", "/elsewhere", 1000, {"/srv/spy"}},
      {"KAVRIN_SPY_DIR alone", nullptr, "/elsewhere", 1000, {"/elsewhere"}},
      {"a user: the run directory and its own",
       nullptr,
       nullptr,
       1000,
       {run, tmp + "/kavrin-1000"}},
      {"root: every user's as well",
       nullptr,
       "",
       0,
       {run, tmp + "/kavrin-0", tmp + "/kavrin-1000", tmp + "/kavrin-1001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SpySearchDirectories(c.option, c.setting, c.uid, places_), c.expected);
  }
}

TEST(SpySocketName, NamesTheNode) {
  EXPECT_EQ(SocketPath("/run/kavrin", 12), "/run/kavrin/node12.sock");
  // The whole name must match: a sign, a space, a missing number, another case or anything after
  // the suffix gives no node.
  struct Case {
    const char* name;
    std::optional<int> node;
  } cases[] = {
      {"node1.sock", 1},
      {"node250.sock", 250},
      {"node.sock", std::nullopt},
      {"node-1.sock", std::nullopt},
      {"node1.sock.old", std::nullopt},
      {"node1x.sock", std::nullopt},
      {"Node1.sock", std::nullopt},
      {"node 1.sock", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NodeOfSocketName(c.name), c.node);
  }
}

}  // namespace
}  // namespace kavrin::spy
