// What the program needs to know of the operating system, behind one header.
// The *_linux.cpp files and the *_windows.cpp files each implement all of it;
// CMake builds the set for the target.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/error.h"
#include "common/files.h"

namespace arvolet::platform {

// The machine as rules in version documents see it.
struct Machine {
  std::string os_name;     // "windows" / "linux"
  std::string os_arch;     // "x86_64"
  std::string os_version;  // "10.0" / the kernel release
};

// The identifier that names the data folder.
inline constexpr const char* kAppIdentifier = "com.brakmoor.arvolet";

// The user's data folder for the launcher: roaming AppData (Windows) or
// $XDG_DATA_HOME, else ~/.local/share (Linux), joined with kAppIdentifier.
// Fails when the base folder cannot be found. Does not create it.
Result<std::filesystem::path> data_dir();

// This machine's description for rule evaluation.
Machine machine();

// The key of a library's natives for this system ("windows" / "linux").
const char* natives_key();
// The class-path separator (";" / ":").
const char* class_path_separator();
// The Java program inside a runtime folder ("bin/java.exe" / "bin/java").
std::filesystem::path java_program(const std::filesystem::path& runtime_dir);
// The platform key of the vendor's Java runtime index ("windows-x64" / "linux").
const char* runtime_platform_key();
// Total physical memory in MiB; 0 when it cannot be read.
std::uint64_t total_memory_mb();

// Whether a thread_local object with a destructor is safe at thread end.
// Not on Windows: MinGW's emulated thread-local storage may be freed before
// the object's destructor runs, which then frees through freed memory.
#ifdef _WIN32
inline constexpr bool kThreadLocalDestructorsWork = false;
#else
inline constexpr bool kThreadLocalDestructorsWork = true;
#endif

// Starts every protected secret. '!' cannot begin a bearer token, so a stored
// value without it is an older token kept in the clear.
inline constexpr std::string_view kProtectedPrefix = "!prot1:";

// Protects a secret for the current user: DPAPI (Windows); AES-256-GCM under a
// random per-user key kept in a 0600 file outside the data folder, created on
// first use (Linux). The result is text that starts with kProtectedPrefix.
// Fails when the key cannot be made or stored. Any thread.
Result<std::string> protect_secret(std::string_view secret);

// Reverses protect_secret. Fails when `text` lacks the prefix, is damaged, or
// was protected for another user or under another key. Any thread.
Result<std::string> unprotect_secret(std::string_view text);

// Creates or truncates `path`, writes `bytes` and flushes them to the disk
// before returning, so that a rename onto another name cannot later expose
// an empty or partial file. Gives the system's error code, empty on success
// (the file may then hold part of the bytes). Any thread.
std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// The system's side of common/files.h, which the rest of the program calls
// instead. Blocking file-system calls; any thread.

// open_file's stream: fopen with close-on-exec (Linux); CreateFileW of the
// wide path, not inherited and sharing read, write and delete access, under a
// stream (Windows), so that the file can still be replaced. Null with errno
// set.
std::FILE* open_stream(const std::filesystem::path& path, OpenFor how);

// Creates `tmp` for write_file_atomic, exclusively and never through a link,
// and holds it so that temporary_abandoned sees it in use from the moment its
// name appears: a lock taken before it is linked there (Linux); a handle that
// shares no write access, made in the same call (Windows). OwnerOnly makes it 0600 from its
// first byte (Linux; the data folder's access list applies on Windows). Null
// with errno set; nothing is left at `tmp` then.
std::FILE* create_temporary(const std::filesystem::path& tmp, FileAccess access);

// True when no writer holds `tmp` any more: its write was killed. False when
// it cannot be opened.
bool temporary_abandoned(const std::filesystem::path& tmp);

// Flushes the stream's file to the disk (after fflush). False with errno set:
// some write errors (a full disk, a failing device) only show here.
bool sync_stream(std::FILE* file);

// Renames `tmp`, written through `out` (and synced when `sync`), over
// `path`, and closes `out`; the rename comes first, so `tmp` counts as in use
// until it is in place. Windows replaces `path` even while readers hold it (a
// POSIX rename, Windows 10 and later; older systems refuse an open file) and
// tries again for about a second while another program holds either file
// without sharing; with `sync` it also writes the new name through to the
// disk (Linux leaves that to sync_folder). On failure `tmp` is removed. Gives
// the system's error, empty on success.
std::error_code rename_into_place(std::FILE* out, const std::filesystem::path& tmp, const std::filesystem::path& path,
                                  bool sync);

// Renames the closed file `from` over `path` (or to it, when nothing is
// there), as rename_into_place does: Windows replaces `path` even while our
// readers hold it (where the system renames with POSIX semantics) and tries
// again for about a second while another program holds either file without
// sharing; with `sync` it also flushes the file and writes the new name
// through to the disk (Linux leaves the name to sync_folder), which a file
// that is one of many (a download, an unpacked file) is spared. On failure
// nothing moves. Gives the system's error code, empty on success.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& path, bool sync);

// Renames the file or folder `from` to `to` unless something is at `to`
// already: then nothing moves and the answer is std::errc::file_exists,
// whatever is there (an empty folder included, which a plain rename on Linux
// would replace). Windows tries again for about a second while another
// program holds `from` or a file below it. Gives the system's error code,
// empty on success.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes a rename in `folder` last across a crash (fsync of the folder, Linux);
// the rename is written through on Windows. Errors are ignored: the file is
// in place either way.
void sync_folder(const std::filesystem::path& folder);

// A downloaded Java runtime's file modes. A Linux runtime only runs once its
// programs may be executed and its links exist; a Windows runtime needs
// neither, so there both do nothing and succeed. Blocking file-system calls;
// any thread. Failures carry the system's message alone.

// Gives `file` mode 0755 (Linux).
Result<void> set_runtime_executable(const std::filesystem::path& file);

// Makes `link` a symbolic link whose target is `target` as written (relative
// to the link's folder), creating the link's parent folders first; a symbolic
// link already at `link` is replaced, anything else there is an error (Linux).
// The caller has checked that the target stays where it belongs.
Result<void> create_runtime_link(const std::filesystem::path& link, const std::string& target);

// Links, walks and removals. mingw-w64's std::filesystem follows links in
// symlink_status, never resolves them in canonical, and enters a directory
// link or junction in remove_all and its iterators, so above platform/ every
// question about links, every walk that must not leave its folder and every
// removal of a tree asks here. On Windows the answers come from the
// reparse-point attribute and tag: symbolic links and mount points
// (junctions) are links. Blocking file-system calls; any thread. Failures
// carry the system's message alone.

// What a path names, a link at its end not followed.
enum class EntryKind { Missing, File, Folder, Link, Other };

// The kind of `path`. Missing when nothing is there, a missing parent or one
// that is a file included. Windows asks the folder that holds the entry, by
// its name, so a name the plain path form cannot express ("name.", "nul",
// "aux.txt") is seen as what it is. Fails when it cannot be examined.
Result<EntryKind> entry_kind(const std::filesystem::path& path);

// One entry of a folder.
struct FolderEntry {
  std::filesystem::path path;  // the folder joined with the entry's name
  EntryKind kind;              // never Missing
};

// The entries of `folder` ("." and ".." left out), in no set order, links
// listed as links. `folder` itself may be a link to a folder, which is
// followed. Fails when it cannot be read (a missing folder included).
Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

// What tells one folder from another for as long as both exist: device and
// inode (Linux); volume serial number and file index (Windows).
struct FolderId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FolderId&) const = default;
};

// A folder held open, entered without following a link: a descriptor
// opened with O_NOFOLLOW | O_DIRECTORY (Linux); a handle opened with
// FILE_FLAG_OPEN_REPARSE_POINT and checked to be no link (Windows). Its
// entries are listed, entered, examined and removed relative to it, so a
// folder on the way that is swapped for a link meanwhile is neither entered
// nor deleted through, and a name the plain path form cannot express
// ("name.", "nul", "aux.txt" on Windows) is reached as it is. Owns its
// handle; move only. One thread uses it at a time. Failures carry the
// system's message alone.
class OpenFolder {
 public:
  OpenFolder() = default;
  OpenFolder(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  ~OpenFolder();

  // The path it was opened by; the paths of its entries are joined to it.
  const std::filesystem::path& path() const { return path_; }

  // Its entries, as list_folder gives them. On Windows the listing falls
  // back from the query with file ids to the plain full one, then to the
  // FindFirstFile listing by path, where a share or a file system refuses
  // the richer one; an empty folder (a drive root has no "." either) is an
  // empty listing.
  Result<std::vector<FolderEntry>> list() const;
  // The kind of its entry `name`, a link not followed; Missing also for an
  // entry that another program is deleting (Windows).
  Result<EntryKind> kind(const std::filesystem::path& name) const;
  // Its entry `name` opened the same way; nothing when that is missing (or
  // being deleted), a link or not a folder at this moment.
  Result<std::optional<OpenFolder>> enter(const std::filesystem::path& name) const;
  // Removes its entry `name` when that is a file or a link (the link itself,
  // never what it names); false, and nothing removed, when it is missing or
  // a folder. A read-only file is removed too (Windows), and its name goes
  // at once where the system deletes with POSIX semantics, even while
  // another program still holds the file.
  Result<bool> remove_file(const std::filesystem::path& name) const;
  // Removes its entry `name` when that is an empty folder, read-only or not;
  // false, and nothing changed, when it is missing, not empty, a link or not
  // a folder.
  Result<bool> remove_empty_folder(const std::filesystem::path& name) const;
  // Removes its entry `name` whatever it is but a folder with something in
  // it: a file, a link (never what it names) or an empty folder, read-only
  // or not. Nothing there is success; a folder that is not empty fails with
  // the system's message, as any other refusal does.
  Result<void> remove_entry(const std::filesystem::path& name) const;
  // Removes its entry `name` as remove_tree does: a folder with everything
  // in it, a link as the link. Nothing there is success. Holds a bounded
  // number of folders open whatever the depth (walk_folder).
  Result<void> remove_tree(const std::filesystem::path& name) const;
  // Makes the empty folder `name` in it. Fails when something is there
  // already or the folder cannot be made (a full disk).
  Result<void> make_folder(const std::filesystem::path& name) const;
  // Puts its empty folder `made` in the place of its entry `link`, a link
  // or a file, which goes (a link itself, never what it names): in one step
  // where the system exchanges two names (Linux), else the link first and
  // then the folder renamed to its name (Windows renames no folder over a
  // link). When a real folder stands at `link` by then, that one stays and
  // `made` is removed. Fails with the system's message; `made` may then
  // still be there.
  Result<void> replace_link_by_folder(const std::filesystem::path& made, const std::filesystem::path& link) const;
  // The length of its file `name`, a link not followed; 0 when it is gone
  // by now (or being deleted, Windows).
  Result<std::uint64_t> file_size(const std::filesystem::path& name) const;

  // What this folder is, to tell it again once reopened.
  Result<FolderId> id() const;
  // The folder that holds this one now, opened again and known by `path`:
  // through ".." (Linux), by `path` without following a link at its end
  // (Windows). Fails with the system's "not found" message when that is no
  // longer the folder `expected` names (this one was moved meanwhile, or a
  // link put in the parent's place).
  Result<OpenFolder> open_parent(const FolderId& expected, std::filesystem::path path) const;

 private:
  std::intptr_t handle_ = -1;
  std::filesystem::path path_;
};

// The folder `path` opened as an OpenFolder; a link at its end is followed,
// as in list_folder. Fails when it is missing or not a folder.
Result<OpenFolder> open_folder(const std::filesystem::path& path);

// Sees one entry of walk_folder with the open folder that holds it; for a
// folder, answers whether to enter it. An error stops the walk.
using FolderVisitor = std::function<Result<bool>(const FolderEntry& entry, const OpenFolder& folder)>;

// Sees a folder that the visitor chose to enter, once everything in it was
// visited (nothing was when it could not be entered by then: gone, or no
// longer a folder), with the open folder that holds it. An error stops the
// walk.
using FolderLeaver = std::function<Result<void>(const FolderEntry& entry, const OpenFolder& folder)>;

// Calls `visit` for every entry below `root`, a folder before what it holds,
// the entries of one folder in no set order, and `leave` (when given) after
// each folder chosen. Each folder is entered from its parent's open folder
// without following a link, so a folder that became a link after it was
// listed is not entered. Holds at most a few folders open whatever the
// depth: an ancestor closed on the way down is opened again on the way up
// (OpenFolder::open_parent) and must be the folder that was left. Fails at
// the first folder that cannot be read or reopened, or with the callbacks'
// first error; what came before stays done. Blocking; any thread.
Result<void> walk_folder(OpenFolder root, const FolderVisitor& visit, const FolderLeaver& leave = {});

// Removes what is at `path`: a file; a link as the link, never what it
// names; a folder with everything in it, walked down through open folders
// that never follow a link (so a folder swapped for a link meanwhile is not
// entered either), bounded in the descriptors it holds whatever the depth.
// A link in the parent part of `path` is followed. Nothing there is
// success. Fails at the first entry that cannot be removed; what was
// removed by then stays removed.
Result<void> remove_tree(const std::filesystem::path& path);

// `path` made absolute with every link, "." and ".." resolved, for "is this
// the same folder" questions: the part that exists as the system names it
// (the final path of a handle on Windows), the rest appended as written.
// Fails when the existing part cannot be resolved.
Result<std::filesystem::path> resolved_path(const std::filesystem::path& path);

// True when `inner` is `outer` or lies below it, both resolved_path results,
// compared component by component: exactly on Linux, without regard to
// letter case on Windows. Pure.
bool path_at_or_below(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The key by which this system tells file names apart, for a UTF-8 name or
// path: two names are the same file's (in one folder) when their keys are
// equal. Linux: the bytes themselves. Windows: upper-cased by the system's
// own table (LCMapStringEx with LCMAP_UPPERCASE and the invariant locale,
// its file-system casing, one UTF-16 unit for one), which is the ordinal
// ignore-case compare the file systems make; invalid UTF-8 is taken as it
// is. Pure; any thread.
std::string name_key(std::string_view name);

// The environment variable `name` as UTF-8 (on Windows read wide, not in the
// ANSI code page); nothing when it is not set. Any thread.
std::optional<std::string> environment_variable(const char* name);

// What the failed call just made reported through errno, as an error code:
// errno's own (EIO when it is unset), except on Windows where errno would
// lose what the system said (a file another program holds, a locked range,
// a write-protected disk, or any code errno only calls an I/O error): then
// the Win32 code it was made of, so that the message is the system's own
// text. Call it right after the failure, on the same thread.
std::error_code errno_code();

// The system's message for an error code as UTF-8 (Windows formats its own
// codes in the user's language, which the narrow call gives in the ANSI code
// page). Pure.
std::string error_text(const std::error_code& ec);

// The process's standard streams, for write_standard.
enum class StandardStream { Output, Error };

// Writes the UTF-8 `text` to standard output or error and flushes it, after
// what the C library's stream held. A Windows console gets it as wide text
// (WriteConsoleW): it shows bytes in its own code page, 866 on a Russian
// system, which garbles UTF-8. A pipe or a file, and every stream on Linux,
// gets the bytes as they are. False when the write failed. Any thread;
// writes from several threads may interleave.
bool write_standard(StandardStream stream, std::string_view text);

// Runs `body` on a new thread whose stack is `stack_bytes` large and waits for
// it to end. Fails with the system's message when the thread cannot be made;
// `body` itself must not throw. Any thread.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

// The program's own command line, the program first; empty when it cannot be
// read. Any thread.
std::vector<std::string> command_line();

// The arguments `main` was given, as UTF-8, the program first: `argv` itself
// (Linux); the wide command line (Windows), since `argv` is in the ANSI code
// page there and may name another file or none. Any thread.
std::vector<std::string> program_arguments(int argc, const char* const* argv);

// Starts another copy of this program with the same command line and does not
// wait for it. Fails with the system's message. Any thread.
Result<void> start_again();

// A wake-up that a child's wait can watch next to the child: an eventfd
// (Linux), an auto-reset event (Windows). Setting it while nobody waits leaves
// it set for the next wait; setting it again before then adds nothing. Any
// thread; one thread waits at a time.
class WakeEvent {
 public:
  // Makes the event; check valid() (the system may be out of handles).
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // False when the system refused to make it; error() then says why.
  bool valid() const;
  Error error() const;
  // Sets the event. Does nothing on an invalid event.
  void set();
  // Waits up to `timeout` for the event and clears it; true when it was set.
  // An invalid event just sleeps and gives false.
  bool wait_for(std::chrono::milliseconds timeout);
  // The system handle, for Child::wait_or.
  std::intptr_t native() const { return handle_; }

 private:
  std::intptr_t handle_;
  int error_ = 0;
};

// The read end of a pipe from a child's output. Owns its handle; move only.
// One thread reads it at a time; any thread may ask writers_gone or cancel
// meanwhile.
class PipeReader {
 public:
  PipeReader() = default;
  // Takes `handle`, our end of a pipe that spawn_child made (on Linux it is
  // made non-blocking and gets an eventfd for cancel()).
  explicit PipeReader(std::intptr_t handle);
  PipeReader(PipeReader&& other) noexcept;
  PipeReader& operator=(PipeReader&& other) noexcept;
  ~PipeReader();

  // Blocks until some bytes arrive and copies at most `size` of them into
  // `buffer`; 0 at the end of the stream (every writer has closed its end)
  // and once cancel() was called. Fails with the system's message.
  Result<std::size_t> read(char* buffer, std::size_t size);

  // Gives up the stream: a read waiting now returns 0 at once, and so does
  // every later one, whatever is left unread; a writer that still holds the
  // pipe (a child of the child) no longer pins the reader. Cannot fail
  // (on Linux, a reader whose eventfd the system refused is not woken
  // while it waits, only at its next read). Any thread, also while
  // another waits in read().
  void cancel();

  // True once every writer has closed its end, though bytes may be left to
  // read: POLLHUP (Linux), the pipe's closing state or else a broken pipe
  // (Windows). False while a writer (a child of the child, say) holds it
  // open, or when the system cannot tell. Does not block, also while another
  // thread waits in read().
  bool writers_gone() const;

 private:
  std::intptr_t handle_ = -1;
  std::intptr_t wake_ = -1;  // the eventfd that cancel() sets (Linux)
  std::atomic<bool> cancelled_{false};
};

// Scratch bytes held in the system's memory rather than the program's (an
// anonymous memory file on Linux): filling it costs the program no page faults,
// which dominate when bulk data passes through once. Offsets are the caller's;
// distinct ranges may be written, read and released from different threads at
// once. Owns its handle; move only.
class Spool {
 public:
  Spool() = default;
  explicit Spool(std::intptr_t handle) : handle_(handle) {}
  Spool(Spool&& other) noexcept;
  Spool& operator=(Spool&& other) noexcept;
  ~Spool();

  // Writes all of `bytes` at `offset`. Fails with the system's message.
  Result<void> write_at(std::uint64_t offset, std::string_view bytes);
  // Appends the `size` bytes at `offset` to `out`. Fails with the system's message.
  Result<void> read_at(std::uint64_t offset, std::size_t size, std::string& out);
  // Gives the memory of a range back; it is not read again. Cannot fail.
  void release(std::uint64_t offset, std::uint64_t size);

 private:
  std::intptr_t handle_ = -1;
};

// A new empty Spool. Fails with the system's message, and where there is no
// such memory (Windows) always: the caller then keeps the bytes itself.
Result<Spool> open_spool();

// An exclusive lock on a file, held while the object lives: flock (Linux),
// LockFileEx (Windows). Another FileLock of the same file, in this process or
// another, is refused meanwhile; the system drops the lock when the process
// dies, however it ends, and no child process inherits it. The file may be
// renamed or removed while locked. Owns its handle; move only. One thread
// uses it at a time.
class FileLock {
 public:
  FileLock() = default;  // holds nothing
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();

  bool held() const { return handle_ != -1; }

 private:
  std::intptr_t handle_ = -1;
};

// Opens `path` for reading (creating it when `create` holds, else only an
// existing file), which is all a lock needs, and takes its lock without
// waiting: nothing when another holder has it. Fails with "не удалось
// заблокировать файл {path}" over the system's message when the file cannot
// be opened or locked for another reason. Any thread.
Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path, bool create);

// Opens `path` for reading, creating it when missing, and takes its lock,
// waiting for as long as another holder has it. Fails as try_lock_file does
// when the file cannot be opened or locked. Blocks; any thread but one that
// holds this file's lock already.
Result<FileLock> lock_file(const std::filesystem::path& path);

// A started child process. Dropping it releases the launcher's handles only:
// the process keeps running. One thread uses it at a time.
class Child {
 public:
  // Whatever ended Child::wait_or.
  enum class Wake { Ended, Woken };

  struct Impl;
  explicit Child(std::unique_ptr<Impl> impl);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The process id.
  std::int64_t pid() const;
  // Blocks until the process has ended (it stays unreaped until exit_code())
  // or `wake` was set first; a taken wake-up is cleared.
  Wake wait_or(WakeEvent& wake);
  // Ends the process: SIGKILL (Linux), TerminateProcess(…, 1) (Windows).
  // Succeeds as well when it had ended already; fails with the system's message.
  Result<void> terminate();
  // Blocks until the process has ended and reads its exit code: the exit
  // status; 1 when terminate() ended it; 128 + the signal for another signal
  // (Linux). Nothing when the status cannot be read. Call once.
  std::optional<std::int32_t> exit_code();

 private:
  std::unique_ptr<Impl> impl_;
};

// A child with its two output streams.
struct SpawnedChild {
  std::unique_ptr<Child> child;
  PipeReader out;
  PipeReader err;
};

// Starts `program` with `args` (not including the program itself) in
// `working_dir`, which must exist, with the launcher's environment. Standard
// input is the null device, standard output and error are new pipes, and no
// other handle of the launcher reaches it. It runs in its own session
// (Linux) or without a console window (Windows), so it outlives the launcher.
// Fails with the system's message when the program cannot be started (also
// when it is missing or not executable, reported before this returns).
// Any thread.
Result<SpawnedChild> spawn_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& working_dir);

// How a process ended: an exit code (on Windows the 32-bit code read as a
// signed number), or on Linux the signal that killed it.
struct ExitStatus {
  enum class Kind { Code, Signal };
  Kind kind = Kind::Code;
  std::int32_t value = 0;

  bool success() const { return kind == Kind::Code && value == 0; }
};

// "exit code: 3"; a negative code (a Windows status such as an access
// violation) as lowercase hexadecimal of its 32 bits, "exit code: 0xc0000005";
// "signal: 9" for a signal. Pure.
inline std::string exit_status_text(const ExitStatus& status) {
  if (status.kind == ExitStatus::Kind::Signal) return "signal: " + std::to_string(status.value);
  if (status.value >= 0) return "exit code: " + std::to_string(status.value);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(static_cast<std::uint32_t>(status.value)));
  return std::string("exit code: ") + hex;
}

// Runs `program` (a bare name is looked up on PATH; a relative path is taken
// from our current folder) with `args` in `working_dir`, sharing this
// program's standard input, output and error and its session, and blocks
// until it ends. Waits for that process only: other children keep their
// statuses. No other handle of ours reaches it. Fails with the system's
// message when it cannot be started (a missing program included) or its end
// cannot be read. Any thread.
Result<ExitStatus> run_attached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir);

// This program's executable file. On Linux /proc/self/exe, without the
// " (deleted)" mark it gets once an update has been renamed over it (the name
// then holds the new program). Fails with the system's message. Any thread.
Result<std::filesystem::path> executable_path();

// Makes the downloaded program `staged` the program at `target`: mode 0755,
// flushed to disk, renamed over `target` (a running program may be replaced
// so), and the folder flushed. On failure `target` is as it was and `staged`
// stays. Fails with the system's message alone. Any thread.
Result<void> install_executable(const std::filesystem::path& staged, const std::filesystem::path& target);

}  // namespace arvolet::platform
