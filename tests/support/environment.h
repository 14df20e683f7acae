// The test process's environment and who runs it, alike on both systems.
#pragma once

#include <filesystem>

namespace arvolet::test {

// Sets the variable `name` to `value` (UTF-8) for this process and the
// children it starts. Any thread, but not while another one reads the
// environment.
void set_env(const char* name, const char* value);

// Sets it to the path `value`, in the system's own form of a path.
void set_env(const char* name, const std::filesystem::path& value);

// Removes the variable `name`, as set_env does.
void unset_env(const char* name);

// True when the tests run as root (Linux), who reads and deletes anything;
// never on Windows.
bool running_as_root();

// True when the tests run under Wine, whose Windows lacks a few things real
// Windows does (each case that asks says which); never on Linux.
bool under_wine();

}  // namespace arvolet::test
