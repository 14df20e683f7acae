// Starting children at the Windows edge, for the *_windows.cpp files (and
// test programs built for Windows): what a child may inherit of ours.
#pragma once

#include <windows.h>

#include <vector>

namespace arvolet::platform {

// A thread attribute list that lets a child inherit exactly `handles`, each
// inheritable: CreateProcessW with inheritance on would otherwise hand it
// every inheritable handle of ours, the streams other threads have open
// included (mingw opens them inheritable). Held until the child is made;
// one thread uses it.
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles);
  ~InheritOnly();
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;

  // Null when the system refused to make the list, with its error set.
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }
  // Whether CreateProcessW may inherit at all: an empty list means nothing.
  BOOL inherits() const { return handles_.empty() ? FALSE : TRUE; }
  // The start-up block (for EXTENDED_STARTUPINFO_PRESENT) that gives the
  // child `in`, `out` and `err` as its standard streams and this list; it
  // points into this object, which must outlive the CreateProcessW call.
  STARTUPINFOEXW startup(HANDLE in, HANDLE out, HANDLE err) const;

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// An inheritable copy of one of our standard handles (STD_INPUT_HANDLE, …),
// for a child that shares them; null when there is none or it cannot be
// copied (the child then goes without that stream). Any thread.
HANDLE inheritable_copy(DWORD which);

}  // namespace arvolet::platform
