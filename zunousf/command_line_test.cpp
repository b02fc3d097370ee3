/*
 * Checks ParseCommandLine from the words given to the filled CommandLine or the message of the
 * UsageError. The tests go through Parse, which supplies a fixed pair of BBS kind words. The
 * tables run in loops that name the current case with SCOPED_TRACE. A failed ASSERT on parsed.ok()
 * ends the whole test, later cases included, before a value or error that is not there is read.
 */
#include "zunousf/command_line.h"

#include <gtest/gtest.h>

namespace zunousf {
namespace {

// Knows two kinds, in small letters only; the parser takes another word after --bbs as the
// directory.
bool TestBbsWord(std::string_view word) { return word == "wwiv" || word == "mystic"; }

// The result owns its strings, so a test may pass a temporary list of words.
platform::Result<CommandLine, UsageError> Parse(const std::vector<std::string>& words) {
  return ParseCommandLine(words, TestBbsWord);
}

// commandTail is compared for commands too: only the interactive form fills it, and elsewhere it
// must stay empty.
TEST(CommandLineTest, FirstWordSelectsTheForm) {
  struct Case {
    std::vector<std::string> words;
    Action action;
    std::string commandTail;
  } cases[] = {
      {{}, Action::kInteractive, ""},
      {{"C:\\SF"}, Action::kInteractive, "C:\\SF"},
      {{"C:\\MY", "SF"}, Action::kInteractive, "C:\\MY SF"},
      {{"./list"}, Action::kInteractive, "./list"},  // a directory named like a command
      {{"List"}, Action::kInteractive, "List"},      // the commands are small letters
      {{"-x"}, Action::kInteractive, "-x"},
      {{"list"}, Action::kList, ""},
      {{"check"}, Action::kCheck, ""},
      {{"list", "--help"}, Action::kHelp, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
    auto parsed = Parse(c.words);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value().action, c.action);
    EXPECT_EQ(parsed.value().commandTail, c.commandTail);
  }
}

// The FILE stands before the options and the description starts with "--", so the test fails if
// that value is read as an option.
TEST(CommandLineTest, AddTakesItsOptionsInAnyOrder) {
  auto parsed = Parse({"add", "/srv/files/a b.pdf", "--delete", "--user", "John Doe",
                       "--description", "-- figures, monthly", "--bbs", "wwiv", "/bbs/wwiv",
                       "--name", "real", "--drop-file", "door32.sys", "--config", "Z.CFG"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const CommandLine& c = parsed.value();
  EXPECT_EQ(c.action, Action::kAdd);
  EXPECT_EQ(c.file, "/srv/files/a b.pdf");
  EXPECT_EQ(c.user, "John Doe");
  EXPECT_EQ(c.description, "-- figures, monthly");
  EXPECT_TRUE(c.deleteAfter);
  // Fatal, because the next lines reach through the optional.
  ASSERT_TRUE(c.bbs);
  EXPECT_EQ(c.bbs->kindWord, "wwiv");
  EXPECT_EQ(c.bbs->dir, "/bbs/wwiv");
  EXPECT_EQ(c.name, NameKind::kReal);
  EXPECT_EQ(c.dropFile, "door32.sys");
  EXPECT_EQ(c.config, "Z.CFG");
}

// "/bbs/wwiv" and "./wwiv" are directories because they do not equal a kind's word, which leaves
// "f" as the FILE; after "mystic" the next word is the directory.
TEST(CommandLineTest, BbsWithoutAKindIsTheDirectory) {
  struct Case {
    std::vector<std::string> words;
    std::string kindWord, dir, file;
  } cases[] = {
      {{"add", "--user", "x", "--bbs", "/bbs/wwiv", "f"}, "", "/bbs/wwiv", "f"},
      {{"add", "--user", "x", "--bbs", "./wwiv", "f"}, "", "./wwiv", "f"},
      {{"add", "--user", "x", "--bbs", "mystic", "/m", "f"}, "mystic", "/m", "f"},
  };
  for (const Case& c : cases) {
    // In these cases words[4] is the word after --bbs.
    SCOPED_TRACE(c.words[4]);
    auto parsed = Parse(c.words);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value().bbs->kindWord, c.kindWord);
    EXPECT_EQ(parsed.value().bbs->dir, c.dir);
    EXPECT_EQ(parsed.value().file, c.file);
  }
}

// Both halves count: "--delete" must become the file and must not set deleteAfter as well.
TEST(CommandLineTest, AWordAfterTwoDashesIsTheFile) {
  auto parsed = Parse({"add", "--user", "x", "--no-user-check", "--", "--delete"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed.value().file, "--delete");
  EXPECT_FALSE(parsed.value().deleteAfter);
}

TEST(CommandLineTest, RemoveTakesALineAndItsTag) {
  auto parsed = Parse({"remove", "12", "3f2a9c01"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed.value().line, 12);
  EXPECT_EQ(parsed.value().tag, "3f2a9c01");
}

// "add --json" fails at the option, before the missing user and FILE are noticed. "-3" is refused
// as an option and does not reach the number check, while the twenty-digit number gets there and
// overflows.
TEST(CommandLineTest, BadCommandLinesSayWhat) {
  struct Case {
    std::vector<std::string> words;
    std::string message;  // a part of it
  } cases[] = {
      {{"--bbs", "wwiv"}, "give a command first"},
      {{"add", "--user", "x", "f"}, "--bbs KIND DIR, or --no-user-check"},
      {{"add", "--no-user-check", "f"}, "--user NAME"},
      {{"add", "--user", "x", "--no-user-check"}, "needs the FILE"},
      {{"add", "--user", "x", "--no-user-check", "f", "g"}, "one FILE, not 2"},
      {{"add", "--user", "x", "--no-user-check", ""}, "not an empty word"},
      {{"add", "--user", "x", "--no-user-check", "--bbs", "/b", "f"}, "not both"},
      {{"add", "--user", "x", "--no-user-check", "--name", "real", "f"}, "need --bbs"},
      {{"add", "--user", "x", "--no-user-check", "--drop-file", "DOOR.SYS", "f"}, "need --bbs"},
      {{"add", "--user"}, "--user needs a value"},
      {{"add", "--user", "x", "--bbs", "wwiv"}, "--bbs wwiv needs the BBS's directory"},
      {{"add", "--user", "x", "--no-user-check", "--name", "handle", "f"}, "alias or real"},
      {{"add", "--json"}, "add takes no option \"--json\""},
      {{"list", "--user", "x"}, "list takes no option \"--user\""},
      {{"list", "extra"}, "list takes no word \"extra\""},
      {{"check", "--bogus"}, "check takes no option \"--bogus\""},
      {{"remove", "3"}, "remove N TAG"},
      {{"remove", "0", "t"}, "no line number"},
      {{"remove", "3x", "t"}, "no line number"},
      {{"remove", "-3", "t"}, "takes no option"},
      {{"remove", "99999999999999999999", "t"}, "no line number"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& w : c.words) joined += w + " ";
    SCOPED_TRACE(joined);
    auto parsed = Parse(c.words);
    ASSERT_FALSE(parsed.ok());
    // Only a part is searched for, so the rest of the wording may change.
    EXPECT_NE(parsed.error().message.find(c.message), std::string::npos) << parsed.error().message;
  }
}

}  // namespace
}  // namespace zunousf
