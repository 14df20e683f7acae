#pragma once
// One call of a page command as the shell delivers it.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json/dom.h"

namespace arvolet {

// The raw form of a call: the request body's bytes and its headers. Header names
// are lower-case; values are as sent (percent-encoded by the page).
struct RawPayload {
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header named `name` (lower-case), or nullptr.
  const std::string* header(std::string_view name) const {
    for (const auto& [k, v] : headers)
      if (k == name) return &v;
    return nullptr;
  }
};

// A JSON object of camelCase arguments, or raw bytes with headers.
using Payload = std::variant<json::Value, RawPayload>;

// How a call ends: `ok` with the compact JSON text of the result, or not `ok`
// with the error text that the page's promise rejects with.
struct Answer {
  bool ok = false;
  std::string text;
};

// Settles the page's promise. Called exactly once per handled call, from the
// thread that finished the call (the main thread or a worker); the shell carries
// the answer to its main loop.
using Responder = std::function<void(Answer)>;

struct CommandCall {
  std::string name;
  Payload payload;
  Responder respond;
};

}  // namespace arvolet
