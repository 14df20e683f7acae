// No spool on Windows: its callers keep the bytes in their own memory.
#include "platform/platform.h"

namespace arvolet::platform {

Spool::Spool(Spool&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

Spool& Spool::operator=(Spool&& other) noexcept {
  handle_ = other.handle_;
  other.handle_ = -1;
  return *this;
}

Spool::~Spool() = default;

Result<void> Spool::write_at(std::uint64_t, std::string_view) { return Error::msg("not supported"); }

Result<void> Spool::read_at(std::uint64_t, std::size_t, std::string&) { return Error::msg("not supported"); }

void Spool::release(std::uint64_t, std::uint64_t) {}

Result<Spool> open_spool() { return Error::msg("not supported"); }

}  // namespace arvolet::platform
