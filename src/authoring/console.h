// Where the build core and the loader installation print: progress lines to
// `out`, tolerated problems to `err`. The console tool and the launcher pass
// the process's streams; tests pass string streams and read the lines.
#pragma once

#include <ostream>

namespace arvolet {

// Two streams, borrowed: they must outlive every call that prints to them.
// Each line is written whole with its "\n"; the callers print from one task at
// a time, so a Console is not shared between threads.
struct Console {
  std::ostream& out;
  std::ostream& err;
};

// The process's standard output and standard error, written line by line
// through platform::write_standard, so a Windows console shows the Russian
// text as text. They live as long as the process; the streams may be used
// from any thread, each line going out whole.
Console process_console();

}  // namespace arvolet
