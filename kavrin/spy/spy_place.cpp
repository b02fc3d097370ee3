#include "kavrin/spy/spy_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kavrin::spy {

namespace {

constexpr mode_t kPrivate = 0700;
constexpr std::string_view kTmpPrefix = "kavrin-";

// Call this straight after the failing call, before anything else can overwrite errno.
std::string Errno(const std::string& path) { return path + ": " + std::strerror(errno); }

bool IsDirectory(const std::string& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory in which this process may create and remove its socket.
bool Usable(const std::string& path) {
  struct stat st {};
  // Making or removing an entry needs both write and search permission. AT_EACCESS tests the
  // effective ids, which are the ones that count when the socket is created.
  return IsDirectory(path, st) && ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// A mode as ls -l's octal: "0777".
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The sysop's own directory: made when missing, else taken as it is unless others may write
// to it (the directory itself or what a link there leads to).
SpyDirectory Named(const std::string& path) {
  if (::mkdir(path.c_str(), kPrivate) != 0 && errno != EEXIST) return {"", Errno(path)};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {"", Errno(path)};
  if (!S_ISDIR(st.st_mode)) return {"", path + ": not a directory"};
  // Anyone who may write there could replace the socket with one of their own.
  if ((st.st_mode & S_IWOTH) != 0) {
    return {"", path + ": any user may write to it (mode " + ModeText(st.st_mode) +
                    "); the spy socket needs a directory that others cannot write to"};
  }
  return {path, ""};
}

// tmpBase/kavrin-<uid>: ours alone, or not at all (another user could have planted it).
SpyDirectory Private(const std::string& path, uid_t uid) {
  if (::mkdir(path.c_str(), kPrivate) != 0 && errno != EEXIST) return {"", Errno(path)};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {"", Errno(path)};
  if (!S_ISDIR(st.st_mode)) return {"", path + ": not a directory"};
  // The owner is checked before the chmod, because root could change the mode of anybody's
  // directory.
  if (st.st_uid != uid) {
    return {"", path + ": owned by uid " + std::to_string(st.st_uid) + ", not by this user"};
  }
  if ((st.st_mode & 07777) != kPrivate && ::chmod(path.c_str(), kPrivate) != 0) {
    return {"", Errno(path)};
  }
  return {path, ""};
}

std::string TmpDirectory(const SpyPlaces& places, uid_t uid) {
  return places.tmpBase + "/" + std::string(kTmpPrefix) + std::to_string(uid);
}

}  // namespace

SpyDirectory DoorSpyDirectory(const char* setting, uid_t uid, const SpyPlaces& places) {
  // A problem with the setting is returned as it is; the other places are not tried in its stead.
  if (setting != nullptr && *setting != '\0') return Named(setting);
  if (Usable(places.runDirectory)) return {places.runDirectory, ""};
  return Private(TmpDirectory(places, uid), uid);
}

std::vector<std::string> SpySearchDirectories(const char* option, const char* setting, uid_t uid,
                                              const SpyPlaces& places) {
  if (option != nullptr && *option != '\0') return {option};
  if (setting != nullptr && *setting != '\0') return {setting};
  std::vector<std::string> directories{places.runDirectory, TmpDirectory(places, uid)};
  if (uid != 0) return directories;
  std::vector<std::string> others;
  if (DIR* dir = ::opendir(places.tmpBase.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name.substr(0, kTmpPrefix.size()) != kTmpPrefix) continue;
      std::string path = places.tmpBase + "/" + std::string(name);
      // directories[1] is the caller's own path and is already listed, so it is skipped here.
      if (path != directories[1]) others.push_back(path);
    }
    ::closedir(dir);
  }
  // readdir gives no useful order. The sort is by text, so kavrin-1000 comes before kavrin-999.
  std::sort(others.begin(), others.end());
  directories.insert(directories.end(), others.begin(), others.end());
  return directories;
}

namespace {

// True when the user is a member of the group, by its own group or the group's list.
bool InGroup(uid_t uid, gid_t peerGid, gid_t group) {
  if (peerGid == group) return true;
  const passwd* user = ::getpwuid(uid);
  if (user == nullptr) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<size_t>(count));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

std::string UntrustedDoor(int fd, const std::string& directory, uid_t self,
                          const SpyPlaces& places) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return std::string("its door cannot be told: ") + std::strerror(errno);
  }
  if (peer.uid == self || peer.uid == 0) return "";
  struct stat st {};
  const bool directoryKnown = ::lstat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (directoryKnown && directory == places.runDirectory && st.st_uid == 0 &&
      (st.st_mode & S_IWOTH) == 0 && InGroup(peer.uid, peer.gid, st.st_gid)) {
    return "";
  }
  if (directoryKnown && directory == TmpDirectory(places, peer.uid) && st.st_uid == peer.uid) {
    return "";
  }
  return "its door runs as uid " + std::to_string(peer.uid) +
         ", which this spy does not trust there (its own user, root, the owner of "
         "/tmp/kavrin-<uid> or a member of the run directory's group)";
}

std::string SocketPath(const std::string& directory, int node) {
  return directory + "/node" + std::to_string(node) + ".sock";
}

std::optional<int> NodeOfSocketName(std::string_view name) {
  constexpr std::string_view kPrefix = "node", kSuffix = ".sock";
  // At least one character must stand between prefix and suffix: node.sock has 9, exactly 4 + 5,
  // and is refused. This also keeps the subtraction below from wrapping.
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  std::string_view digits = name.substr(kPrefix.size(),
                                        name.size() - kPrefix.size() - kSuffix.size());
  int node = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), node);
  if (error != std::errc() || end != digits.data() + digits.size() || node < 0) return std::nullopt;
  return node;
}

}  // namespace kavrin::spy
