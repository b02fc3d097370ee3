#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace platform {

namespace {

char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entry of `dir` that equals `name` case-blind, first in byte order; empty when none.
std::string FindCaseBlind(const std::string& dir, const std::string& name) {
  std::vector<std::string> matches = CaseBlindEntries(dir, name);
  return matches.empty() ? std::string() : matches.front();
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldUpper(c);
  return out;
}

std::vector<std::string> CaseBlindEntries(const std::string& dir, std::string_view name) {
  std::vector<std::string> matches;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.empty() ? "." : dir.c_str()),
                                              ::closedir);
  if (!listing) return matches;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (EqualsCaseBlind(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

bool EqualsCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldUpper(a[i]) != FoldUpper(b[i])) return false;
  }
  return true;
}

std::string ResolveDosPath(std::string_view dosPath, const Environment& env) {
  std::string base;  // empty: relative to the current directory
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    std::string variable = std::string("KAVRIN_DRIVE_") + FoldUpper(rest[0]);
    base = EnvironmentValue(env, variable.c_str(), "/");
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    base = "/";
  }

  std::vector<std::string> components;
  std::string current;
  for (char c : rest) {
    if (IsSeparator(c)) {
      if (!current.empty()) components.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) components.push_back(current);

  std::string path = base;
  bool searching = true;  // once a component is missing, nothing below it can exist
  for (const std::string& component : components) {
    std::string name = component;
    if (searching && component != "." && component != ".." &&
        !Exists(Join(path, component))) {
      name = FindCaseBlind(path, component);
      if (name.empty()) {
        name = component;
        searching = false;
      }
    }
    path = Join(path, name);
  }
  if (path.empty()) path = ".";
  return path;
}

}  // namespace platform
