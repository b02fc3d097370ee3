// Fuzz target for the readers of the binary and text user bases and of the files that lead to
// them: the first byte picks which file of a small, otherwise whole BBS the input replaces, the
// second the name looked up, the rest is the file. Nothing may crash, hang, read out of bounds
// or throw: every outcome is a user or a LookupError.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/scratch_dir.h"
#include "userbase/user_base.h"

namespace {

namespace fs = std::filesystem;
using userbase::BbsKind;

struct Target {
  BbsKind kind;
  const char* fixture;  // the BBS copied from the fixtures
  const char* file;     // the file of it that the input replaces
};

constexpr Target kTargets[] = {
    {BbsKind::kSynchronet, "synchronet", "data/user/user.tab"},
    {BbsKind::kSynchronet, "synchronet", "data/user/name.dat"},
    {BbsKind::kSynchronet, "synchronet", "ctrl/main.ini"},
    {BbsKind::kSynchronet, "synchronet-3.19", "data/user/user.dat"},
    {BbsKind::kWwiv, "wwiv", "data/user.lst"},
    {BbsKind::kWwiv, "wwiv", "data/names.lst"},
    {BbsKind::kWwiv, "wwiv", "config.json"},
    {BbsKind::kMystic, "mystic", "data/users.dat"},
    {BbsKind::kMystic, "mystic", "mystic.dat"},
    {BbsKind::kMaximus, "maximus", "user.bbs"},
    {BbsKind::kMaximus, "maximus", "user.idx"},
    {BbsKind::kSpitfire, "spitfire", "SFUSERS.DAT"},
};

constexpr const char* kNames[] = {"sysop", "J.Doe", "john doe", "sam sysop", "J\xC3\xBCrgen",
                                  "x@y",   "",      "%",        "pat lee"};

// One copy of its BBS per target, made once.
const fs::path& TargetDir(size_t index) {
  static const testing_fakes::ScratchDir work("user_base_fuzz_");
  static const std::vector<fs::path> dirs = [] {
    std::vector<fs::path> made;
    for (size_t i = 0; i < std::size(kTargets); ++i) {
      fs::path dir = work / std::to_string(i);
      fs::copy(std::string(USERBASE_TESTDATA) + "/" + kTargets[i].fixture, dir,
               fs::copy_options::recursive);
      made.push_back(dir);
    }
    return made;
  }();
  return dirs[index];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Target& target = kTargets[data[0] % std::size(kTargets)];
  const fs::path& dir = TargetDir(data[0] % std::size(kTargets));
  const std::string name = kNames[data[1] % std::size(kNames)];
  std::ofstream(dir / target.file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));

  (void)userbase::DetectBbsKind(dir.string());
  userbase::LookupOptions options{.retry = [](int) { return false; }};
  auto base = userbase::UserBase::Open(target.kind, dir.string(), options);
  if (!base.ok()) {
    if (base.error().message.empty()) __builtin_trap();
    return 0;
  }
  userbase::LookupResult user = base.value().Find(name);
  if (!user.ok()) {
    if (user.error().message.empty()) __builtin_trap();
    return 0;
  }
  for (userbase::DropFile file : {userbase::DropFile::kDoor32Sys, userbase::DropFile::kDoorSys}) {
    (void)userbase::NameInDropFile(target.kind, file, user.value(), userbase::NameField::kAlias);
  }
  return 0;
}
