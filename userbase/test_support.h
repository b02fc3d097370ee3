// Shared by the user-base tests: the fixtures' directory, a table of lookups run against one
// user base, scratch copies of a fixture, and a lock held by a child process the way a BBS
// holds its own while it writes.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "userbase/user_base.h"

namespace userbase::testing_support {

inline std::string Fixture(const std::string& relative) {
  return std::string(USERBASE_TESTDATA) + "/" + relative;
}

// One lookup and what it must give: the user's number and which name matched, or a failure
// whose message holds `message`.
struct LookupCase {
  const char* typed;
  long number;  // 0: a failure
  NameField matched = NameField::kAlias;
  LookupFailure failure = LookupFailure::kNotFound;
  std::string message = "";
};

inline void ExpectLookups(const UserBase& base, const std::vector<LookupCase>& cases) {
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.typed);
    LookupResult result = base.Find(c.typed);
    if (c.number != 0) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result.value().number, c.number);
      EXPECT_EQ(result.value().matched, c.matched);
    } else {
      ASSERT_FALSE(result.ok()) << "found #" << result.value().number;
      EXPECT_EQ(result.error().failure, c.failure) << result.error().message;
      EXPECT_NE(result.error().message.find(c.message), std::string::npos)
          << result.error().message;
    }
  }
}

inline UserBase OpenOrFail(BbsKind kind, const std::string& where, LookupOptions options = {}) {
  auto base = UserBase::Open(kind, where, std::move(options));
  if (!base.ok()) throw std::runtime_error(base.error().message);
  return std::move(base.value());
}

// A child process that takes a lock on `path` with `take` (returning 0 on success), holds it
// until Release, then ends. The parent waits until the lock is held.
class HeldLock {
 public:
  HeldLock(const std::string& path, const std::function<int(int fd)>& take) {
    int toChild[2], toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(path.c_str(), O_RDWR);
      char byte = (fd >= 0 && take(fd) == 0) ? 'L' : 'E';
      (void)!::write(toParent[1], &byte, 1);
      (void)!::read(toChild[0], &byte, 1);
      ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    release_ = toChild[1];
    char byte = 0;
    held_ = ::read(toParent[0], &byte, 1) == 1 && byte == 'L';
    ::close(toParent[0]);
  }
  ~HeldLock() { Release(); }
  bool held() const { return held_; }
  // Lets the child drop the lock and waits until it has ended.
  void Release() {
    if (pid_ <= 0) return;
    char byte = 'R';
    (void)!::write(release_, &byte, 1);
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// A classic (process-owned) fcntl write lock on a byte range, as a Synchronet built without
// OFD locks takes it.
inline std::function<int(int)> FcntlWriteLock(off_t offset, off_t length) {
  return [offset, length](int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    return ::fcntl(fd, F_SETLKW, &lock);
  };
}

inline std::function<int(int)> FlockExclusive() {
  return [](int fd) { return ::flock(fd, LOCK_EX); };
}

}  // namespace userbase::testing_support
