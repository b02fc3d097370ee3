#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/settings.h"
#include "platform/text.h"

namespace platform {

namespace {

char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A name holding a NUL byte is never found: the system would look up only what comes before it.
bool Exists(const std::string& path) {
  struct stat st;
  return path.find('\0') == std::string::npos && ::lstat(path.c_str(), &st) == 0;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldLower(c);
  return out;
}

// Every entry of dir ("" = the current directory) for which keep(name) holds, in byte order;
// none when it cannot be listed.
template <typename Keep>
std::vector<std::string> ListEntries(const std::string& dir, Keep keep) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.empty() ? "." : dir.c_str()),
                                              ::closedir);
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (keep(entry->d_name)) names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Listings of one resolution, by the directory's device and inode (a path through ".." names
// the same directory in other words).
using Listings = std::map<std::pair<dev_t, ino_t>, std::vector<std::string>>;

// The name a component has in `dir`: as written, else in small letters (how Linux file areas
// are usually named), else the first case-blind match in byte order; empty when none. Only the
// last needs a listing of the directory. When the path comes back to this directory later
// (through ".."), `comesBack` says so and the whole listing is kept in `listings`, so that no
// directory is listed twice in one resolution.
std::string FindComponent(const std::string& dir, const std::string& component, bool comesBack,
                          Listings& listings) {
  if (Exists(JoinPath(dir, component))) return component;
  std::string small = LowerCase(component);
  if (small != component && Exists(JoinPath(dir, small))) return small;
  struct stat st;
  const bool known = (comesBack || !listings.empty()) &&
                     ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0;
  const std::pair key{known ? st.st_dev : 0, known ? st.st_ino : 0};
  auto kept = known ? listings.find(key) : listings.end();
  if (known && kept == listings.end() && comesBack) {
    kept = listings.emplace(key, ListEntries(dir, [](const char*) { return true; })).first;
  }
  if (kept == listings.end()) {
    std::vector<std::string> matches = CaseBlindEntries(dir, component);
    return matches.empty() ? std::string() : matches.front();
  }
  for (const std::string& name : kept->second) {
    if (EqualsCaseBlind(name, component)) return name;
  }
  return {};
}

}  // namespace

std::vector<std::string> CaseBlindEntries(const std::string& dir, std::string_view name) {
  return ListEntries(dir, [name](const char* entry) { return EqualsCaseBlind(entry, name); });
}

std::string ResolveDosPath(std::string_view dosPath, const Environment& env) {
  std::string base;  // empty: relative to the current directory
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    const Setting& drive = SettingNamed("KAVRIN_DRIVE_");
    SettingValue named = ReadSetting(env, drive, {}, std::string(drive.name) + FoldUpper(rest[0]));
    base = named.set ? named.text : std::string(drive.fallback);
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
  Listings listings;
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    std::string name = component;
    if (searching && component != "." && component != "..") {
      bool comesBack = std::find(components.begin() + static_cast<long>(i) + 1, components.end(),
                                 "..") != components.end();
      name = FindComponent(path, component, comesBack, listings);
      if (name.empty()) {
        name = component;
        searching = false;
      }
    }
    path = JoinPath(path, name);
  }
  if (path.empty()) path = ".";
  return path;
}

}  // namespace platform
