/*
 * Lets shared tests link on Windows: no mode is read or set.
 */
#include "support/file_modes.h"

namespace arvolet::test {

std::optional<unsigned> file_mode(const std::filesystem::path&) { return std::nullopt; }

void set_file_mode(const std::filesystem::path&, unsigned) {}

}  // namespace arvolet::test
