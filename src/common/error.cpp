#include "common/error.h"

#include <algorithm>

namespace arvolet {

namespace {
constexpr std::string_view kCancelledText = "Отменено";
constexpr std::string_view kCancelledDebug = "Cancelled";

std::string join(const std::vector<ErrorLink>& links, bool debug) {
  std::string out;
  for (const ErrorLink& link : links) {
    if (&link != &links.front()) out += ": ";
    if (debug && link.kind == ErrorKind::Cancelled) {
      out += kCancelledDebug;
    } else {
      out += link.message;
    }
  }
  return out;
}
}  // namespace

Error Error::msg(std::string message) {
  Error e;
  e.links_.push_back({ErrorKind::Message, std::move(message)});
  return e;
}

Error Error::cancelled() {
  Error e;
  e.links_.push_back({ErrorKind::Cancelled, std::string(kCancelledText)});
  return e;
}

Error Error::wrap(std::string context) && {
  links_.insert(links_.begin(), {ErrorKind::Message, std::move(context)});
  return std::move(*this);
}

Error Error::wrap(std::string context) const& {
  Error copy = *this;
  return std::move(copy).wrap(std::move(context));
}

bool Error::is_cancelled() const {
  return std::any_of(links_.begin(), links_.end(),
                     [](const ErrorLink& l) { return l.kind == ErrorKind::Cancelled; });
}

std::string Error::debug() const { return join(links_, true); }

std::string error_chain(const Error& error) { return join(error.links(), false); }

std::string error_text(const Error& error) {
  if (error.is_cancelled()) return std::string(kCancelledText);
  return error_chain(error);
}

}  // namespace arvolet
