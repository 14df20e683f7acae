// Points inside the Windows file calls where the Windows tests look in, for
// files_windows.cpp and those tests only. Set while no other thread calls
// into files_windows.cpp; empty outside the tests.
#pragma once

#include <functional>

namespace arvolet::platform::file_seams {

// Runs on the renaming thread before each renewed attempt of a rename that
// another holder refused (rename_into_place, rename_no_replace), with the
// number of the attempt about to run, 2 for the first retry.
extern std::function<void(int attempt)> before_retry;

// Runs each time a file's bytes are flushed to the disk (FlushFileBuffers,
// _commit), on the flushing thread.
extern std::function<void()> flushed;

}  // namespace arvolet::platform::file_seams
