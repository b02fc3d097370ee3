/// @file kavrin/result.h
/// @brief What a Kavrin call gives back: a value, or the reason there is none.
///
/// Kavrin never lets an exception out of its calls. Every call that can fail in a way a door
/// expects (the caller typed nothing in time, a file is missing, a transfer failed, the session
/// is over) returns a kavrin::Result holding either its value or a kavrin::Error.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kavrin {

/// Why a call did not give its value.
enum class ErrorCode {
  /// The session is over: the door ended it, the caller's time ran out, the caller was idle too
  /// long, the carrier was lost, the sysop sent the caller back (F8), a start-up failure or a
  /// run-time error ended it. The drop file has been written back; Door::Reason() says why.
  /// Every call after this one gives the same error at once.
  kSessionEnded,
  /// The call's own time-out ran out before the caller answered.
  kTimedOut,
  /// The file named is not there (or is no regular file).
  kFileNotFound,
  /// The transfer program reported a failure, or could not be started.
  kTransferFailed,
  /// A local session has no caller's line to send a file on.
  kNoCallerLine,
  /// An argument the call cannot use (for example a row outside 1 to 23).
  kInvalidArgument,
};

/// The failure of one call: its kind and a sentence for the sysop's log.
struct Error {
  ErrorCode code = ErrorCode::kSessionEnded;  ///< the kind of failure
  std::string message;                        ///< what happened, in a sentence
};

/// Either a `T` or an Error. Test it (`if (result)`), then take the value with `*result` or
/// `result.value()`; taking the value of a failed result is a fault of the calling code.
template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, Error>);

 public:
  /// A result holding its value.
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  /// A failed result.
  Result(Error error) : held_(std::in_place_index<1>, std::move(error)) {}

  /// True when the call gave its value.
  bool ok() const { return held_.index() == 0; }
  /// ok()
  explicit operator bool() const { return ok(); }

  /// The value; only for a result that is ok().
  T& value() & { return std::get<0>(held_); }
  /// The value; only for a result that is ok().
  const T& value() const& { return std::get<0>(held_); }
  /// The value, moved out; only for a result that is ok().
  T&& value() && { return std::get<0>(std::move(held_)); }
  /// value()
  T& operator*() & { return value(); }
  /// value()
  const T& operator*() const& { return value(); }
  /// The value's members; only for a result that is ok().
  T* operator->() { return &value(); }
  /// The value's members; only for a result that is ok().
  const T* operator->() const { return &value(); }

  /// The value, or `fallback` when the call failed.
  T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

  /// The failure; only for a result that is not ok().
  const Error& error() const { return std::get<1>(held_); }

 private:
  std::variant<T, Error> held_;
};

/// The result of a call that has no value to give: ok, or an Error. Output calls return it; a
/// door that goes on regardless may ignore it (the session's end still shows at the next call
/// that waits for the caller).
template <>
class Result<void> {
 public:
  /// A result that is ok.
  Result() = default;
  /// A failed result.
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  /// True when the call did its work.
  bool ok() const { return !failed_; }
  /// ok()
  explicit operator bool() const { return ok(); }
  /// The failure; only for a result that is not ok().
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

/// Result<void> under a shorter name.
using Status = Result<void>;

}  // namespace kavrin
