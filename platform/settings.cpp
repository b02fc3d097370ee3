#include "platform/settings.h"

#include <charconv>

#include "platform/text.h"

namespace platform {

namespace {

// A value as a warning shows it: at most 40 bytes, control bytes as "?", so that nothing set in
// the environment can move the cursor of the sysop's terminal or log.
std::string Shown(std::string_view value) {
  std::string shown;
  for (char c : value.substr(0, 40)) {
    auto byte = static_cast<unsigned char>(c);
    shown += byte < 32 || byte == 127 ? '?' : c;
  }
  return shown;
}

// The whole number of `text`, when it is only digits and within low..high.
bool WholeNumber(std::string_view text, int low, int high, int& number) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const char* end = text.data() + text.size();
  long value = 0;
  auto [past, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || past != end || value < low || value > high) return false;
  number = static_cast<int>(value);
  return true;
}

void Replace(std::string& text, std::string_view field, std::string_view by) {
  for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at)) {
    text.replace(at, field.size(), by);
    at += by.size();
  }
}

std::string Warning(const Setting& row, std::string_view name, std::string_view value,
                    std::string_view outcome) {
  std::string text(row.warning);
  Replace(text, "{name}", name);
  Replace(text, "{value}", Shown(value));
  Replace(text, "{default}", row.fallback);
  Replace(text, "{outcome}", outcome);
  return text;
}

// Takes `text`, a value that is set, into `value`; false when the row does not take it.
bool Take(const Setting& row, const std::string& text, SettingValue& value) {
  switch (row.kind) {
    case SettingKind::kText:
      return true;
    case SettingKind::kNumber:
      return WholeNumber(text, row.low, row.high, value.number);
    case SettingKind::kChoice:
      for (size_t i = 0; i < row.choices.size() && !row.choices[i].empty(); ++i) {
        if (FoldedName(text) != FoldedName(row.choices[i])) continue;
        value.chosen = row.choices[i];
        return true;
      }
      return false;
  }
  return false;
}

// The value of the default.
SettingValue Default(const Setting& row) {
  SettingValue value;
  if (row.kind == SettingKind::kNumber) {
    WholeNumber(row.fallback, row.low, row.high, value.number);
  } else if (row.kind == SettingKind::kChoice) {
    value.chosen = row.fallback;
  }
  return value;
}

// Lines of at most `width` columns, each started by `indent`, the words of `text` filled in.
std::string Filled(std::string_view text, std::string_view indent, size_t width) {
  std::string out;
  std::string line(indent);
  while (!text.empty()) {
    size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = indent;
    }
    if (line.size() > indent.size()) line += ' ';
    line += word;
  }
  return out + line + "\n";
}

}  // namespace

SettingValue ReadSetting(const Environment& env, const Setting& row, std::string_view outcome,
                         std::string_view member) {
  const std::string name(member.empty() ? row.name : member);
  const char* set = env ? env(name.c_str()) : nullptr;
  SettingValue value = Default(row);
  if (set == nullptr || *set == '\0') return value;
  SettingValue taken = value;
  taken.text = set;
  if (Take(row, taken.text, taken)) {
    taken.set = true;
    return taken;
  }
  value.warning = Warning(row, name, set, outcome);
  return value;
}

std::string SettingsHelp(unsigned program) {
  std::string help;
  for (const Setting& row : kSettings) {
    if ((row.programs & program) == 0) continue;
    if (help.empty()) help = "Settings (environment variables):\n";
    help += "  " + std::string(row.name) + std::string(row.family) + "\n";
    help += Filled(std::string(row.meaning) + ": " + std::string(row.values) + " (default " +
                       std::string(row.fallback) + "); " + std::string(row.applies) + ".",
                   "      ", 79);
  }
  return help;
}

}  // namespace platform
