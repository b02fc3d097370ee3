#include "platform/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace platform {
namespace {

struct Program {
  unsigned bit;
  const char* page;  // its man page under man/
};
constexpr Program kPrograms[] = {{kForZuno, "zuno"},
                                 {kForZunousf, "zunousf"},
                                 {kForDsz, "dsz"},
                                 {kForDropinfo, "dropinfo"},
                                 {kForSpy, "kavrin-spy"}};

std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(NESTORA_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The row a variable's name belongs to: its own, or its family's.
const Setting* RowOf(const std::string& variable) {
  for (const Setting& row : kSettings) {
    if (row.family.empty() ? variable == row.name : variable.starts_with(row.name)) return &row;
  }
  return nullptr;
}

TEST(Settings, EveryValueTakenOrTheDefaultWithTheRowsWarning) {
  struct Case {
    const char* name;
    const char* value;  // nullptr: unset
    bool set;
    std::string_view chosen;  // kChoice rows
    int number;               // kNumber rows
    std::string warning;
  };
  const std::string stallWarning =
      "KAVRIN_DSZ_STALL: the stall time \"%\" is not a number of seconds from 1 to 86400; "
      "using 60";
  const auto stall = [&](const std::string& value) {
    return std::regex_replace(stallWarning, std::regex("%"), value);
  };
  const std::string longValue(50, 'x');
  const Case cases[] = {
      {"KAVRIN_SOCKET", nullptr, false, "telnet", 0, ""},
      {"KAVRIN_SOCKET", "", false, "telnet", 0, ""},
      {"KAVRIN_SOCKET", "RAW", true, "raw", 0, ""},
      {"KAVRIN_SOCKET", "Tel_Net", true, "telnet", 0, ""},
      {"KAVRIN_SOCKET", "raw ", false, "telnet", 0,
       "KAVRIN_SOCKET=raw  is neither telnet nor raw; the socket speaks telnet"},
      {"KAVRIN_SOCKET", "ssh\x1b[2J", false, "telnet", 0,
       "KAVRIN_SOCKET=ssh?[2J is neither telnet nor raw; the socket speaks telnet"},
      {"KAVRIN_CALLER_CHARSET", "UTF8", true, "utf-8", 0, ""},
      {"KAVRIN_CALLER_CHARSET", "auto", true, "auto", 0, ""},
      {"KAVRIN_CALLER_CHARSET", longValue.c_str(), false, "auto", 0,
       "KAVRIN_CALLER_CHARSET is \"" + std::string(40, 'x') +
           "\", not cp437, utf-8 or auto; the caller's terminal is asked (auto)"},
      {"KAVRIN_DSZ_STALL", nullptr, false, "", 60, ""},
      {"KAVRIN_DSZ_STALL", "2", true, "", 2, ""},
      {"KAVRIN_DSZ_STALL", "86400", true, "", 86400, ""},
      {"KAVRIN_DSZ_STALL", "0", false, "", 60, stall("0")},
      {"KAVRIN_DSZ_STALL", "86401", false, "", 60, stall("86401")},
      {"KAVRIN_DSZ_STALL", "-5", false, "", 60, stall("-5")},
      {"KAVRIN_DSZ_STALL", "+5", false, "", 60, stall("+5")},
      {"KAVRIN_DSZ_STALL", "10s", false, "", 60, stall("10s")},
      {"KAVRIN_DSZ_STALL", "99999999999999999999", false, "", 60, stall("99999999999999999999")},
      {"KAVRIN_SPY_DIR", "/srv/spy", true, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + (c.value ? c.value : "(unset)"));
    std::map<std::string, std::string> env;
    if (c.value != nullptr) env[c.name] = c.value;
    SettingValue value = ReadSetting(MapEnvironment(env), SettingNamed(c.name));
    EXPECT_EQ(value.set, c.set);
    EXPECT_EQ(value.text, c.set ? c.value : "");
    EXPECT_EQ(value.chosen, c.chosen);
    EXPECT_EQ(value.number, c.number);
    EXPECT_EQ(value.warning, c.warning);
  }
}

TEST(Settings, AFamilyMemberIsReadByItsOwnNameAndTheOutcomeFillsTheWarning) {
  const Environment env =
      MapEnvironment({{"KAVRIN_DRIVE_C", "/srv/bbs"}, {"KAVRIN_CONSOLE_CHARSET", "latin1"}});
  const Setting& drive = SettingNamed("KAVRIN_DRIVE_");
  EXPECT_EQ(ReadSetting(env, drive, {}, "KAVRIN_DRIVE_C").text, "/srv/bbs");
  EXPECT_FALSE(ReadSetting(env, drive, {}, "KAVRIN_DRIVE_D").set);
  EXPECT_EQ(ReadSetting(env, SettingNamed("KAVRIN_CONSOLE_CHARSET"), "UTF-8").warning,
            "KAVRIN_CONSOLE_CHARSET is \"latin1\", not cp437, utf-8 or auto; the sysop's "
            "terminal gets UTF-8");
}

// Each program's man page lists in ENVIRONMENT exactly the settings the table gives it, and the
// README's setting tables list every row once: a row added here without its documentation, or
// documentation of a setting no program reads, fails.
TEST(Settings, TheManPagesAndTheReadmeListEveryRow) {
  const std::regex variable(R"(KAVRIN(\\?_[A-Z0-9]+)+)");
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.page);
    std::string page = SourceFile(std::string("man/") + program.page + ".1.scd");
    size_t start = page.find("\n# ENVIRONMENT\n");
    ASSERT_NE(start, std::string::npos);
    std::string section = page.substr(start, page.find("\n# ", start + 1) - start);
    std::set<const Setting*> listed;
    for (std::sregex_iterator it(section.begin(), section.end(), variable), end; it != end; ++it) {
      std::string name = std::regex_replace(it->str(), std::regex(R"(\\)"), "");
      const Setting* row = RowOf(name);
      EXPECT_TRUE(row != nullptr && (row->programs & program.bit) != 0) << name;
      listed.insert(row);
    }
    for (const Setting& row : kSettings) {
      if ((row.programs & program.bit) != 0) {
        EXPECT_TRUE(listed.count(&row)) << row.name;
      }
    }
  }
  const std::string readme = SourceFile("README.md");
  std::set<std::string> inReadme;
  const std::regex tableRow(R"(\n\| `(KAVRIN_[A-Za-z_0-9<>-]+)` \|)");
  for (std::sregex_iterator it(readme.begin(), readme.end(), tableRow), end; it != end; ++it) {
    inReadme.insert((*it)[1]);
  }
  std::set<std::string> rows;
  for (const Setting& row : kSettings) rows.insert(std::string(row.name) + std::string(row.family));
  EXPECT_EQ(inReadme, rows);
}

TEST(Settings, HelpListsAProgramsRowsInLinesOfAtMost79Columns) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.page);
    const std::string help = SettingsHelp(program.bit);
    for (const Setting& row : kSettings) {
      const std::string entry = "\n  " + std::string(row.name) + std::string(row.family) + "\n";
      EXPECT_EQ(help.find(entry) != std::string::npos, (row.programs & program.bit) != 0)
          << row.name;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  }
  EXPECT_EQ(SettingsHelp(0), "");
}

}  // namespace
}  // namespace platform
