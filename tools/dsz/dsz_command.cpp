#include "tools/dsz/dsz_command.h"

#include <cstddef>

#include "platform/dos_path.h"
#include "platform/text.h"

namespace dsz {

namespace {

bool IsNumber(std::string_view word) {
  if (word.empty() || word.size() > 9) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int NumberOf(std::string_view word) {
  int value = 0;
  for (char c : word) value = value * 10 + (c - '0');
  return value;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// DSZ's one-letter parameters with an optional number, such as "pB4096" (buffer size).
bool IsParameterWord(std::string_view word) {
  if (word.size() < 2 || (word[0] != 'p' && word[0] != 'P') || !IsLetter(word[1])) return false;
  for (size_t i = 2; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
  }
  return true;
}

struct SendCommand {
  std::string_view name;
  Protocol protocol;
};

constexpr SendCommand kSendCommands[] = {
    {"SZ", Protocol::kZmodem},
    {"SB", Protocol::kYmodem},
    {"SX", Protocol::kXmodem},
};

// DSZ's receive commands: known, but this front only sends.
constexpr std::string_view kReceiveCommands[] = {"RZ", "RB", "RX", "RC"};

constexpr std::string_view kHandshakes[] = {"BOTH", "CTS", "SLOW", "ON", "OFF"};

ParseResult Refuse(std::string error) {
  ParseResult result;
  result.error = std::move(error);
  return result;
}

bool IsHandshake(const std::string& mode) {
  for (std::string_view handshake : kHandshakes) {
    if (platform::UpperCase(mode) == handshake) return true;
  }
  return false;
}

// An option before the transfer command: how many words it takes (0: the word is none), or
// why it is refused. Only the port is kept; the others DSZ knows are taken and ignored.
struct OptionRead {
  size_t words = 0;
  std::string error;
};

OptionRead ReadOption(const std::vector<std::string>& words, size_t i, DszRequest& request) {
  const std::string& word = words[i];
  std::string upper = platform::UpperCase(word);
  auto argument = [&](size_t n) -> const std::string* {
    return i + n < words.size() ? &words[i + n] : nullptr;
  };
  auto ignored = [&](std::string text, size_t count) {
    request.ignored.push_back(std::move(text));
    return OptionRead{count, ""};
  };
  auto refused = [](std::string error) { return OptionRead{0, std::move(error)}; };

  if (IsNumber(word)) {  // the door's form: the port as a bare number
    request.port = NumberOf(word);
    return {1, ""};
  }
  if (upper == "PORT") {
    const std::string* n = argument(1);
    if (n == nullptr || !IsNumber(*n)) return refused("\"port\" needs a port number");
    request.port = NumberOf(*n);
    return {2, ""};
  }
  if (upper == "SPEED") {
    const std::string* n = argument(1);
    if (n == nullptr || !IsNumber(*n)) return refused("\"speed\" needs a number");
    return ignored(word + " " + *n, 2);
  }
  if (upper == "HANDSHAKE" || upper == "HA") {
    const std::string* mode = argument(1);
    if (mode == nullptr || !IsHandshake(*mode)) {
      return refused("\"" + word + "\" needs both, cts, slow, on or off");
    }
    return ignored(word + " " + *mode, 2);
  }
  if (upper == "EST") {
    const std::string* first = argument(1);
    const std::string* second = argument(2);
    if (first == nullptr || second == nullptr || !IsNumber(*first) || !IsNumber(*second)) {
      return refused("\"est\" needs two numbers");
    }
    return ignored(word + " " + *first + " " + *second, 3);
  }
  if (upper == "PORTX") {
    const std::string* where = argument(1);
    if (where == nullptr) return refused("\"portx\" needs an address and an interrupt");
    return ignored(word + " " + *where, 2);
  }
  if (upper == "D" || upper == "RESTRICT" || IsParameterWord(word)) return ignored(word, 1);
  return {};
}

// The transfer command: a send command sets the protocol; any other word is refused.
std::string TakeCommand(const std::string& word, DszRequest& request) {
  std::string upper = platform::UpperCase(word);
  for (const SendCommand& command : kSendCommands) {
    if (upper == command.name) {
      request.protocol = command.protocol;
      request.command = word;
      return "";
    }
  }
  for (std::string_view receive : kReceiveCommands) {
    if (upper == receive) {
      return "\"" + word + "\": receiving files is not supported, only sz, sb and sx";
    }
  }
  return "unknown option \"" + word + "\"";
}

}  // namespace

std::vector<std::string> SenderArgv(std::string_view program, Protocol protocol,
                                    const std::vector<std::string>& paths, bool escapeControls) {
  const char* protocolSwitch = protocol == Protocol::kYmodem   ? "--ymodem"
                               : protocol == Protocol::kXmodem ? "--xmodem"
                                                               : "--zmodem";
  std::vector<std::string> argv = {std::string(program.substr(program.rfind('/') + 1)),
                                   protocolSwitch, "-b", "-v", "--"};
  if (escapeControls && protocol == Protocol::kZmodem) argv.insert(argv.end() - 1, "-e");
  argv.insert(argv.end(), paths.begin(), paths.end());
  return argv;
}

std::string_view ProtocolName(Protocol protocol) {
  switch (protocol) {
    case Protocol::kZmodem:
      return "Zmodem";
    case Protocol::kYmodem:
      return "Ymodem";
    case Protocol::kXmodem:
      return "Xmodem";
  }
  return "Zmodem";
}

ParseResult ParseDszCommand(const std::vector<std::string>& words) {
  ParseResult result;
  DszRequest& request = result.request;
  size_t i = 0;
  while (i < words.size()) {
    OptionRead option = ReadOption(words, i, request);
    if (!option.error.empty()) return Refuse(option.error);
    if (option.words == 0) break;
    i += option.words;
  }
  if (i == words.size()) return Refuse("no transfer command (sz, sb or sx)");
  if (std::string error = TakeCommand(words[i], request); !error.empty()) return Refuse(error);
  ++i;
  // Every word after the command is a file, even one that starts with "-": the names come from
  // the box file and must never become options of the transfer program.
  for (; i < words.size(); ++i) {
    // Blanks only, as the door trims the box file's name: a tab is a part of the name.
    std::string file(platform::TrimTrailingBlanks(words[i]));
    if (!file.empty()) request.files.push_back(std::move(file));
  }
  if (request.files.empty()) return Refuse("\"" + request.command + "\" needs a file to send");
  if (request.protocol == Protocol::kXmodem && request.files.size() > 1) {
    return Refuse("\"" + request.command + "\" sends one file only (Xmodem has no batch)");
  }
  result.ok = true;
  return result;
}

}  // namespace dsz
