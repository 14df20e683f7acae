// SHA-1, the digest that identifies files throughout, written as 40 lowercase
// hexadecimal digits and compared without regard to letter case.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace arvolet {

// A SHA-1 computed piece by piece. One thread at a time.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(Sha1&&) noexcept;
  Sha1& operator=(Sha1&&) noexcept;

  void update(std::string_view bytes);
  // The digest of everything fed so far; the state starts afresh after it.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-1 of `bytes`. Pure.
std::string sha1_hex(std::string_view bytes);

// The SHA-1 of a file, read in 64 KiB blocks. Fails with the system's I/O
// message alone. Blocks: callers run it on the blocking pool.
Result<std::string> sha1_file(const std::filesystem::path& path);

// Whether two hex digests are equal: same length, ASCII letters compared
// without regard to case. Pure.
bool same_digest(std::string_view a, std::string_view b);

}  // namespace arvolet
