// Small text helpers every layer shares: folding for comparisons without regard to case.
// What a text means is left to the module that holds it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The letter a-z as A-Z, every other byte as it is: the system's only case folding. Inline, as
// the box file's and the user files' searches fold every byte of every line.
constexpr char FoldUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when both texts are equal with a-z and A-Z taken as one.
bool EqualsCaseBlind(std::string_view a, std::string_view b);

// Every byte of `text` through FoldUpper.
std::string UpperCase(std::string_view text);

// `text` without the blanks (spaces only) at either end.
std::string_view TrimBlanks(std::string_view text);

// `text` without the blanks (spaces only) at its end.
std::string_view TrimTrailingBlanks(std::string_view text);

// The native path of `name` in `dir`: one "/" between them; `name` alone when `dir` is empty
// (the current directory).
std::string JoinPath(std::string_view dir, std::string_view name);

// A name folded for comparing: small letters, without "-" and "_" ("UTF_8" and "utf-8" are
// both "utf8").
std::string FoldedName(std::string_view name);

}  // namespace platform
