#pragma once
// Files written by tests where a TempDir's relative write does not fit.

#include <filesystem>
#include <string_view>

namespace arvolet::test {

// Writes `bytes` to `file`, creating its parent folders; a file that cannot
// be written is left as it is (the test's own checks then fail). Any thread.
void put(const std::filesystem::path& file, std::string_view bytes);

}  // namespace arvolet::test
