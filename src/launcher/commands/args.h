#pragma once
// Taking a command's arguments out of its payload, with the shell's own texts
// for a missing key, a value of the wrong kind and a byte payload.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json/record.h"
#include "launcher/account/textures.h"
#include "launcher/commands/call.h"

namespace arvolet {

// Reads the `kind` argument of the texture commands, "skin" or "cape";
// anything else fails naming both. Pure.
Result<void> from_json(const json::Value& v, TextureKind& out);

// The error of a call that arrives before the AppState is registered.
Error missing_state_error(std::string_view command);

// The arguments of one call of `command`. Each getter fails with the shell's
// text naming the command and the key. Pure; any thread.
class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  Result<std::string> string(std::string_view key) const { return take<std::string>(key); }
  // Absent and null both give none.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const { return take<bool>(key); }
  Result<std::vector<std::string>> strings(std::string_view key) const {
    return take<std::vector<std::string>>(key);
  }
  // A JSON array of integers 0 to 255.
  Result<std::string> bytes(std::string_view key) const;
  Result<TextureKind> texture_kind(std::string_view key) const { return take<TextureKind>(key); }
  // A record read by its own from_json rules.
  template <class T>
  Result<T> record(std::string_view key) const {
    return take<T>(key);
  }

  // The raw body of the call, or nullptr for a JSON payload.
  const RawPayload* raw() const { return std::get_if<RawPayload>(&payload_); }

 private:
  // The value under `key`, or the missing-key / byte-payload error.
  Result<const json::Value*> find(std::string_view key) const;
  Error invalid(std::string_view key, const Error& cause) const;

  template <class T>
  Result<T> take(std::string_view key) const {
    auto v = find(key);
    if (!v) return std::move(v).error();
    auto out = json::read<T>(**v);
    if (!out) return invalid(key, out.error());
    return out;
  }

  std::string_view command_;
  const Payload& payload_;
};

}  // namespace arvolet
