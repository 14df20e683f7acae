// The one error type of the program: a chain of messages, outermost first,
// and Result<T>, a small stand-in for std::expected<T, Error>.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace arvolet {

// What a link of the chain is. Callers test kinds, never texts.
enum class ErrorKind {
  Message,    // an ordinary message
  Cancelled,  // the user cancelled ("Отменено")
};

// One link of an error chain.
struct ErrorLink {
  ErrorKind kind = ErrorKind::Message;
  std::string message;
};

// An error chain. Cheap to move; copy only when an error must be kept twice.
// Any thread may use its own Error values.
class Error {
 public:
  // A message with no cause.
  static Error msg(std::string message);
  // The cancellation error: display text "Отменено", debug form "Cancelled".
  static Error cancelled();

  // "context over the cause": this error becomes the cause of a new outer message.
  [[nodiscard]] Error wrap(std::string context) &&;
  [[nodiscard]] Error wrap(std::string context) const&;

  // True when a Cancelled link stands anywhere in the chain.
  bool is_cancelled() const;
  // The links, outermost first; never empty.
  const std::vector<ErrorLink>& links() const { return links_; }
  // The outermost message.
  const std::string& message() const { return links_.front().message; }
  // The debug form: each link's message, or "Cancelled", joined with ": ".
  std::string debug() const;

 private:
  Error() = default;
  std::vector<ErrorLink> links_;
};

// The whole chain: outermost message, then ": " and each cause in turn.
std::string error_chain(const Error& error);

// The text a player's command answers with: "Отменено" when the chain holds
// Cancelled anywhere, otherwise error_chain.
std::string error_text(const Error& error);

// A value or an Error. Construct from either; test with has_value() or bool.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  Error& error() & { assert(!has_value()); return std::get<1>(v_); }
  const Error& error() const& { assert(!has_value()); return std::get<1>(v_); }
  Error&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Success without a value, or an Error. Success costs no allocation.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  Error& error() & { assert(error_); return *error_; }
  const Error& error() const& { assert(error_); return *error_; }
  Error&& error() && { assert(error_); return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

// The successful Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace arvolet
