/*
 * Checks AnswerFromLine against a table of typed lines, each paired with the text it must give or
 * with nothing when the line must be typed again.
 */
#include "zunousf/answer.h"

#include <gtest/gtest.h>

namespace zunousf {
namespace {

TEST(AnswerTest, TypedLines) {
  struct Case {
    const char* line;
    std::optional<std::string> answer;  // nothing: "Redo from start"
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  joe user  ", "joe user"},
      {"y", "y"},
      {"figures, monthly", std::nullopt},
      {",", std::nullopt},
      {"\"figures, monthly\"", "figures, monthly"},
      {"  \"  padded  \"  ", "  padded  "},
      {"\"quoted\" after", std::nullopt},
      {"\"no closing, quote", "no closing, quote"},
      {"it\"s", "it\"s"},
      {"c:\\sf\\", "c:\\sf\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Blank lines must give an empty string, which is not the same as nothing.
    EXPECT_EQ(AnswerFromLine(c.line), c.answer);
  }
}

}  // namespace
}  // namespace zunousf
