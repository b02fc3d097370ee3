// Small text helpers every layer shares: folding for comparisons without regard to case.
// What a text means is left to the module that holds it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A name folded for comparing: small letters, without "-" and "_" ("UTF_8" and "utf-8" are
// both "utf8").
std::string FoldedName(std::string_view name);

}  // namespace platform
