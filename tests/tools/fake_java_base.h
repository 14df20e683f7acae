// What the Java runtime gives the three stand-in jars, for fake_java: Java's
// strings (UTF-16) and their conversions, its number parsing, the game's
// buffered standard streams, its path texts, and the few process calls. Each
// behaves as the JDK 17 call it names, down to the bytes it writes. One
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arvolet::fake_java {

// A Java string: UTF-16 code units, lone surrogates allowed.
using JString = std::u16string;

// A Java exception that reaches main: `what` is its first line, as
// "java.lang.IllegalArgumentException: unknown op: x".
struct Thrown {
  std::string what;
};

// `new String(bytes, UTF_8)`: each ill-formed sequence becomes U+FFFD the way
// the JDK's decoder cuts it. Pure.
JString jstring(std::string_view utf8);
// `text.getBytes(UTF_8)`: a lone surrogate becomes "?". Pure.
std::string utf8(const JString& text);

// `Long.parseLong(text, radix)` within [min, max] (Integer.parseInt with the
// int range). Throws Thrown (NumberFormatException) as Java does.
std::int64_t parse_integer(const JString& text, int radix, std::int64_t min, std::int64_t max);
std::int64_t parse_long(const JString& text);
std::int32_t parse_int(const JString& text);

// `text.split(String.valueOf(separator))`: trailing empty pieces dropped,
// the whole text alone when the separator is absent. Pure.
std::vector<JString> split(const JString& text, char16_t separator);
// `String.trim()` and `String.isBlank()`. Pure.
JString trim(const JString& text);
bool is_blank(const JString& text);
// `a.startsWith(b)`. Pure.
bool starts_with(const JString& text, std::u16string_view prefix);

// The line separator Java's println writes on this system.
extern const char* const kLineSeparator;

// The process's standard output and error.
enum class Stream { Out, Err };

// Writes all of `bytes` to the stream as they are; false when the system
// refused (a closed or broken pipe). SIGPIPE is ignored, as in the JVM.
bool write_raw(Stream stream, std::string_view bytes);
// Sets up the standard streams the way the JVM has them: binary mode, SIGPIPE
// ignored. Called once at start.
void init_streams();

// `new BufferedOutputStream(new FileOutputStream(FileDescriptor.out), 1 << 16)`:
// writes keep Java's buffering, a failed write keeps the buffer as Java's
// does, and close() leaves the stream open on the null device (Linux) or
// closes its handle (Windows). Every call that Java declares with
// IOException throws Thrown on failure.
class BufferedStream {
 public:
  explicit BufferedStream(Stream stream) : stream_(stream) {}
  void write(std::string_view bytes);
  void flush();
  void close();

 private:
  void write_through(std::string_view bytes);
  void flush_buffer();

  Stream stream_;
  std::string buffer_;
  bool file_closed_ = false;    // the FileOutputStream's
  bool filter_closed_ = false;  // the BufferedOutputStream's
};

// A path text as `Path.of(text).toString()` gives it on this system
// (separators collapsed, no trailing separator but the root's). Pure.
std::string path_text(const std::string& text);
// `Path.of(text).isAbsolute()`. Pure.
bool path_absolute(const std::string& text);
// `Path.of(base).resolve(other).toString()`. Pure.
std::string path_resolve(const std::string& base, const std::string& other);
// `a.equals(b)` of two paths: exact on Linux, ASCII letters in either case
// on Windows. Pure.
bool path_equal(const std::string& a, const std::string& b);

// A path text (UTF-8) for the file system; relative ones name the working
// folder's entries, and the empty one the working folder itself, as in Java.
std::filesystem::path fs_path(const std::string& text);

// The bytes of the file at `path`; throws Thrown as Files.readAllBytes.
std::string read_all(const std::string& path);
// Files.write(path, bytes) (append: with CREATE and APPEND); throws Thrown.
void write_all(const std::string& path, std::string_view bytes, bool append = false);
// Files.createDirectories; throws Thrown.
void create_directories(const std::string& path);

// The current directory as the JVM's "user.dir" has it.
std::string current_directory();
// ProcessHandle.current().pid().
std::int64_t current_pid();
// Thread.sleep; throws Thrown for a negative time.
void sleep_ms(std::int64_t ms);
// Thread.sleep(Long.MAX_VALUE).
[[noreturn]] void sleep_forever();

// Leaves a child holding the standard streams open: it waits until `path`
// exists (a minute at most), writes "held: late\n" to standard output
// (a failed write ignored), removes `path` and exits 0. On Windows the child
// is this program again, started with the argument kHolderArgument first.
void start_holder(const std::string& path);
// The child's side on Windows.
extern const char* const kHolderArgument;
[[noreturn]] void run_holder(const std::string& path);

// One entry of the ZIP archive `java.util.zip.ZipOutputStream` writes for a
// single deflated entry named `name` with setTime(0): the very bytes. Pure.
std::string java_zip(const std::string& name, std::string_view content);

}  // namespace arvolet::fake_java
