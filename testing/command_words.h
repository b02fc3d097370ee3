// The words of a command text, for tests that write a command as the door would type it.
// The programs themselves build their argument vectors word by word and never split a text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_fakes {

// Runs of characters between blanks and tabs, nothing quoted, nothing expanded.
inline std::vector<std::string> SplitCommandWords(std::string_view command) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    size_t start = i;
    while (i < command.size() && command[i] != ' ' && command[i] != '\t') ++i;
    if (i > start) words.emplace_back(command.substr(start, i - start));
  }
  return words;
}

}  // namespace testing_fakes
