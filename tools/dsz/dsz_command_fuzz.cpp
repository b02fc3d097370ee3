// Fuzz target for dsz's command line: the input is its words, split at NUL. A line that is
// taken has its command among the words and its files are the words after it, trailing blanks
// taken off; whatever the words are, the sender's command line holds none of them before its
// "--", so no name ever reaches lrzsz as an option. A line refused says why.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dsz/dsz_command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    words.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  const dsz::ParseResult parsed = dsz::ParseDszCommand(words);
  if (!parsed.ok) {
    if (parsed.error.empty()) __builtin_trap();
    return 0;
  }
  const dsz::DszRequest& request = parsed.request;
  if (request.files.empty()) __builtin_trap();
  // Some word is the command, and the files are the words after it that are not blank, each
  // with its trailing blanks taken off.
  bool placed = false;
  for (size_t command = 0; command < words.size() && !placed; ++command) {
    if (words[command] != request.command) continue;
    std::vector<std::string> after;
    for (size_t i = command + 1; i < words.size(); ++i) {
      const size_t end = words[i].find_last_not_of(' ');
      if (end != std::string::npos) after.push_back(words[i].substr(0, end + 1));
    }
    placed = after == request.files;
  }
  if (!placed) __builtin_trap();

  const std::vector<std::string> argv = dsz::SenderArgv("/usr/bin/sz", request.protocol,
                                                        request.files);
  const std::vector<std::string> head = {"sz", "", "-b", "-v", "--"};
  if (argv.size() != head.size() + request.files.size()) __builtin_trap();
  for (size_t i = 0; i < head.size(); ++i) {
    if (i == 1 ? argv[i].compare(0, 2, "--") != 0 : argv[i] != head[i]) __builtin_trap();
  }
  for (size_t i = 0; i < request.files.size(); ++i) {
    if (argv[head.size() + i] != request.files[i]) __builtin_trap();
  }
  return 0;
}
