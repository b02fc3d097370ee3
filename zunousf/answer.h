// Answers typed at the utility's questions, taken the way the keyboard input of the original
// took them: blanks around the answer dropped, a comma only inside double quotes. Reading the
// lines is left to the utility.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zunousf {

// The answer in a typed line, or nothing when the line must be typed again ("Redo from
// start"): a comma outside double quotes, or anything but blanks after a closing quote.
// A line that starts with a double quote gives the text inside the quotes, blanks included.
std::optional<std::string> AnswerFromLine(std::string_view line);

}  // namespace zunousf
