// Points inside the Windows file calls where the Windows tests look in, for
// files_windows.cpp, tree_windows.cpp and those tests only. Set while no
// other thread calls into those files; empty outside the tests.
#pragma once

#include <functional>
#include <string>

namespace arvolet::platform::file_seams {

// Runs on the renaming thread before each renewed attempt of a rename that
// another holder refused (rename_into_place, rename_no_replace), with the
// number of the attempt about to run, 2 for the first retry.
extern std::function<void(int attempt)> before_retry;

// Runs each time a file's bytes are flushed to the disk (FlushFileBuffers,
// _commit), on the flushing thread.
extern std::function<void()> flushed;

// Answers in place of replace_file's open of the file it moves, given the
// attempt (1 for the first): a Win32 error code to fail the open with, 0 to
// open it.
extern std::function<unsigned long(int attempt)> open_moved_error;

// The queries of a folder listing (OpenFolder::list), in the order it
// falls back through them.
enum class Listing { IdBothFirst, IdBothNext, FullFirst, FullNext, FindFirst };

// Answers in place of a listing query: a Win32 error code to fail it with,
// 0 to make it.
extern std::function<unsigned long(Listing query)> listing_error;

// Answers in place of the open of an entry relative to an open folder,
// given the entry's name: a failing NTSTATUS for the open (0xC0000056, the
// entry is being deleted, say), 0 to make it.
extern std::function<long(const std::wstring& name)> open_status;

// Answers in place of marking an entry for deletion, given the information
// class (21, FileDispositionInfoEx; 4, FileDispositionInfo): a Win32 error
// code to fail it with, 0 to make the call.
extern std::function<unsigned long(int info_class)> disposition_error;

}  // namespace arvolet::platform::file_seams
