// A value or the reason there is none: what a function gives back for a failure its caller
// expects and answers in its own way (a missing drop file, a configuration short of items).
// Failures that end the program through the error trap still travel as RunTimeError.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// The value `T`, or the error `E` that kept the function from it. Result<std::monostate, E>
// carries no value: the function did its work. `T` and `E` must be different types.
template <typename T, typename E>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, E>);

 public:
  Result() requires std::is_same_v<T, std::monostate>
  = default;
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : held_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return held_.index() == 0; }
  T& value() { return std::get<0>(held_); }
  const T& value() const { return std::get<0>(held_); }
  const E& error() const { return std::get<1>(held_); }

 private:
  std::variant<T, E> held_;
};

}  // namespace platform
