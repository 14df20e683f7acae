// The glob compiler: any list of patterns compiles or fails, never crashes,
// and its set answers for any path. An escaped entry name matches itself (and
// what lies below it) and no other path.
//
// Input: patterns, one a line, then a NUL byte and the entry name; the
// patterns' lines double as other paths to try against the escaped name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/globs.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    out.emplace_back(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::vector<std::string> patterns = lines(input.substr(0, nul));
  if (auto set = arvolet::compile_globs(patterns)) {
    for (const std::string& p : patterns) (void)set->matches(p);
  }
  if (nul == std::string_view::npos) return 0;
  std::string name(input.substr(nul + 1));
  // An entry name: one component, not empty.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return 0;
  auto exact = arvolet::compile_globs({arvolet::escape_glob(name)});
  require(static_cast<bool>(exact));
  require(exact->matches(name));
  require(exact->matches(name + "/x"));
  for (const std::string& other : patterns) {
    bool below = other.size() > name.size() && other.compare(0, name.size(), name) == 0 && other[name.size()] == '/';
    if (other != name && !below) require(!exact->matches(other));
  }
  return 0;
}
