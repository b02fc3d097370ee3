/*
 * Offers environment lookups behind one callable type, backed by the process or by a map, and
 * builds lists of "NAME=value" entries. Code that takes an Environment can thus be run with
 * made-up values.
 */
#include "platform/environment.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace platform {

Environment ProcessEnvironment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

Environment MapEnvironment(std::map<std::string, std::string> values) {
  // Shared, so that every copy of the lookup hands out pointers into one map.
  auto kept = std::make_shared<const std::map<std::string, std::string>>(std::move(values));
  return [kept](const char* name) -> const char* {
    auto found = kept->find(name);
    return found == kept->end() ? nullptr : found->second.c_str();
  };
}

std::string EnvironmentValue(const Environment& env, const char* name, std::string_view fallback) {
  // An empty callable counts as an environment with nothing set, and an empty value gives the
  // fallback just as a missing one does.
  const char* value = env ? env(name) : nullptr;
  return value != nullptr && value[0] != '\0' ? std::string(value) : std::string(fallback);
}

std::vector<std::string> ProcessEntries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::vector<std::string> EntriesWith(const std::vector<std::string>& base,
                                     const std::vector<std::string>& settings) {
  // The "=" is kept in the name, so "A=1" gives "A=". Without a "=", npos + 1 wraps to 0 and the
  // name is empty.
  auto name = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
  std::vector<std::string> entries;
  for (const std::string& entry : base) {
    bool replaced = std::any_of(settings.begin(), settings.end(), [&](const std::string& setting) {
      return name(setting) == name(entry);
    });
    if (!replaced) entries.push_back(entry);
  }
  // Settings follow the kept entries in their own order, and duplicates among them stay.
  entries.insert(entries.end(), settings.begin(), settings.end());
  return entries;
}

}  // namespace platform
