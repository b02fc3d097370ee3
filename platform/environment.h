// The environment as the programs read it. main takes the process's own and hands it in, so no
// module reads it by itself and tests hand in values of their own; what each variable means is
// left to the module that asks for it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Environment lookup: the value, or nullptr when the variable is unset.
using Environment = std::function<const char*(const char*)>;

// The process's own environment (getenv): what main hands in.
Environment ProcessEnvironment();

// A lookup in the given values, which the lookup keeps: the environment a test hands in.
Environment MapEnvironment(std::map<std::string, std::string> values);

// The variable's value, or fallback when it is unset or empty.
std::string EnvironmentValue(const Environment& env, const char* name, std::string_view fallback);

// The process's own "NAME=value" entries: what a started program inherits.
std::vector<std::string> ProcessEntries();

// The entries of base with settings ("NAME=value" each) put in, each replacing base's entry of
// its name; the settings come last, in their order.
std::vector<std::string> EntriesWith(const std::vector<std::string>& base,
                                     const std::vector<std::string>& settings);

}  // namespace platform
