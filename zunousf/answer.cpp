/*
 * Takes one typed line apart, quoted or bare, into its answer or into nullopt.
 */
#include "zunousf/answer.h"

#include "platform/text.h"

namespace zunousf {

using platform::TrimBlanks;

std::optional<std::string> AnswerFromLine(std::string_view line) {
  std::string_view text = TrimBlanks(line);
  if (!text.empty() && text.front() == '"') {
    size_t close = text.find('"', 1);
    // Without a closing quote the rest of the line is the answer, commas included.
    if (close == std::string_view::npos) return std::string(text.substr(1));
    if (!TrimBlanks(text.substr(close + 1)).empty()) return std::nullopt;
    return std::string(text.substr(1, close - 1));
  }
  if (text.find(',') != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

}  // namespace zunousf
