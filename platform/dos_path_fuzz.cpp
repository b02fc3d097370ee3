// Fuzz target for the path resolver, on a scratch tree that is drive C: (made once under
// TMPDIR, else /tmp, and removed at the end). Whatever the path, the result has the path's
// components in order, each the same name case-blind (or "." and ".." as they are); a component
// holding a NUL byte is never found (not even in small letters), so it and everything after it stay
// as written; and a result that exists resolves to itself again.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dos_path.h"
#include "platform/environment.h"

namespace {

std::string MakeTree() {
  const char* temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") +
                        "/dos_path_fuzz_XXXXXX";
  const char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  std::string root = made;
  for (const char* dir : {"FILES", "files", "Files", "FILES/Sub", "a", "a/b", "sp ace"}) {
    ::mkdir((root + "/" + dir).c_str(), 0700);
  }
  for (const char* file : {"FILES/REPORT.ZIP", "files/report.zip", "files/Report.Zip",
                           "FILES/Sub/x.txt", "a/b/C.TXT", "sp ace/Read Me.txt", "zuno.dat"}) {
    std::ofstream(root + "/" + file) << "x";
  }
  return root;
}

struct ScratchTree {
  std::string root = MakeTree();
  ~ScratchTree() {
    std::error_code error;
    std::filesystem::remove_all(root, error);
  }
};

const std::string& Root() {
  static const ScratchTree tree;
  return tree.root;
}

std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

bool Exists(const std::string& path) {
  struct stat st;
  return path.find('\0') == std::string::npos && ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const platform::Environment env = platform::MapEnvironment({{"KAVRIN_DRIVE_C", Root()}});
  // Every path is taken on drive C:, so that nothing outside the scratch tree is looked at
  // but through "..".
  const std::string tail(reinterpret_cast<const char*>(data), size);
  const std::string result = platform::ResolveDosPath("C:\\" + tail, env);

  if (result.compare(0, Root().size(), Root()) != 0) __builtin_trap();
  const std::vector<std::string> asked = Components(tail);
  const std::vector<std::string> got = Components(result.substr(Root().size()));
  if (asked.size() != got.size()) __builtin_trap();
  bool written = false;  // a NUL was met: from there on every component stays as written
  for (size_t i = 0; i < asked.size(); ++i) {
    written = written || asked[i].find('\0') != std::string::npos;
    if (written ? got[i] != asked[i] : !platform::EqualsCaseBlind(got[i], asked[i])) {
      __builtin_trap();
    }
    if ((asked[i] == "." || asked[i] == "..") && got[i] != asked[i]) __builtin_trap();
  }
  if (Exists(result) && platform::ResolveDosPath(result, env) != result) __builtin_trap();
  return 0;
}
