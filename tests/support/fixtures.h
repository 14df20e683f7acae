// Files written by hand for the tests, kept under tests/fixtures/.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace arvolet::test {

// The path of a fixture, e.g. fixture_path("formats/version_modern.json").
inline std::filesystem::path fixture_path(std::string_view rel) {
  return std::filesystem::path(ARVOLET_FIXTURES_DIR) / rel;
}

// The whole content of a fixture; "" when it cannot be read.
inline std::string fixture(std::string_view rel) { return read_file(fixture_path(rel)); }

}  // namespace arvolet::test
