#include "support/environment.h"

#include <unistd.h>

#include <cstdlib>

namespace arvolet::test {

void set_env(const char* name, const char* value) { ::setenv(name, value, 1); }
void set_env(const char* name, const std::filesystem::path& value) { set_env(name, value.c_str()); }
void unset_env(const char* name) { ::unsetenv(name); }
bool running_as_root() { return ::geteuid() == 0; }
bool under_wine() { return false; }

}  // namespace arvolet::test
