/*
 * Reproduces, in C++, the visible behaviour of pieces of the Java runtime: UTF-16 strings, number
 * parsing, buffered standard output, path text, file access, a background helper process and a
 * one-entry ZIP. Bytes enter as UTF-8, become JString through jstring for text work, and go back
 * through utf8. BufferedStream collects output and hands it to write_raw, which talks to the
 * operating system; path strings are normalised by path_text and turned into filesystem paths by
 * fs_path. Failures in parsing, buffered output, file access and starting the helper are thrown as
 * Thrown, whose text begins with the Java exception name. On POSIX init_streams must run before
 * output, or a closed pipe kills the process instead of raising an error.
 */
#include "fake_java_base.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <system_error>
#include <thread>

#include "common/files.h"
#include "common/hash/sha1.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/windows_child.h"
#include "platform/windows_text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace arvolet::fake_java {

namespace fs = std::filesystem;

// ---- Strings ----

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool not_continuation(int b) { return (b & 0xC0) != 0x80; }
// True when b2 cannot follow b1. After E0, a second byte of 80 to 9F would encode a value below
// 0x800, which belongs in two bytes: E0 9F BF would be U+07FF.
bool malformed3_2(int b1, int b2) { return (b1 == 0xE0 && (b2 & 0xE0) == 0x80) || not_continuation(b2); }
// The four-byte counterpart: F0 8F would fall below U+10000 and F4 90 would exceed U+10FFFF, so
// both are refused at the second byte.
bool malformed4_2(int b1, int b2) {
  return (b1 == 0xF0 && (b2 < 0x90 || b2 > 0xBF)) || (b1 == 0xF4 && (b2 & 0xF0) != 0x80) || not_continuation(b2);
}

}  // namespace

// Malformed input never fails; it yields U+FFFD. How many come out depends on how many bytes each
// error swallows, so the index steps below decide the result as much as the bit arithmetic does.
JString jstring(std::string_view utf8) {
  // The JDK's String(byte[], UTF_8) loop, replacement cuts included.
  JString out;
  const std::size_t n = utf8.size();
  auto at = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(utf8[i])); };
  std::size_t i = 0;
  while (i < n) {
    const int b1 = at(i++);
    if (b1 < 0x80) {
      out += static_cast<char16_t>(b1);
    } else if (b1 >= 0xC2 && b1 <= 0xDF) {
      if (i < n && !not_continuation(at(i))) {
        out += static_cast<char16_t>(((b1 & 0x1F) << 6) | (at(i++) & 0x3F));
        continue;
      }
      // The lead byte alone is replaced. The byte after it was not consumed and is decoded afresh,
      // so C3 41 gives U+FFFD and then 'A'.
      out += kReplacement;
      if (i >= n) break;
    } else if (b1 >= 0xE0 && b1 <= 0xEF) {
      if (i + 1 < n) {
        const int b2 = at(i), b3 = at(i + 1);
        if (malformed3_2(b1, b2) || not_continuation(b3)) {
          out += kReplacement;
          // A bad second byte is left for the next round, while a good second byte followed by a
          // bad third is swallowed with the lead. E2 82 41 thus gives one U+FFFD and 'A', but E2
          // 41 41 gives U+FFFD and two 'A's.
          i += malformed3_2(b1, b2) ? 0 : 1;
          continue;
        }
        i += 2;
        const char16_t c = static_cast<char16_t>(((b1 & 0x0F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F));
        // Encoded surrogates pass the byte checks and are caught here, after all three bytes are
        // consumed: ED A0 80 computes to D800 and gives a single U+FFFD.
        out += (c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c;
        continue;
      }
      out += kReplacement;
      // At most one byte is left here. If it could not continue the sequence it is decoded by
      // itself; otherwise the input was cut short and the single replacement covers both bytes, as
      // with a final E2 82.
      if (i < n && malformed3_2(b1, at(i))) continue;
      break;
    } else if (b1 >= 0xF0 && b1 <= 0xF7) {
      if (i + 2 < n) {
        const int b2 = at(i), b3 = at(i + 1), b4 = at(i + 2);
        const std::uint32_t cp = (static_cast<std::uint32_t>(b1 & 0x07) << 18) | ((b2 & 0x3F) << 12) |
                                 ((b3 & 0x3F) << 6) | (b4 & 0x3F);
        if (not_continuation(b2) || not_continuation(b3) || not_continuation(b4) || cp < 0x10000 || cp > 0x10FFFF) {
          out += kReplacement;
          // Only the lead is consumed when it can never start a character (F5 to F7) or when the
          // second byte does not fit it.
          if (b1 > 0xF4 || malformed4_2(b1, b2)) continue;
          // The second byte is good at this point, so the fault lies in the third or the fourth.
          // The good bytes before the fault are skipped and the faulty one is decoded again.
          i += not_continuation(b3) ? 1 : 2;
          continue;
        }
        i += 3;
        // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset in the same addition.
        // U+1F600 gives D7C0 + 7D = D83D, then DC00 + 200 = DE00.
        out += static_cast<char16_t>(0xD7C0 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        continue;
      }
      out += kReplacement;
      if (b1 > 0xF4 || (i < n && malformed4_2(b1, at(i)))) continue;
      // The second byte is valid and belongs to the cut sequence. A third byte that is no
      // continuation is decoded by itself, and otherwise the input ends inside the sequence: F0 9F
      // 98 at the end gives one U+FFFD.
      ++i;
      if (i < n && not_continuation(at(i))) continue;
      break;
    } else {
      out += kReplacement;
    }
  }
  return out;
}

// Joins surrogate pairs into one four-byte sequence and writes '?' for a lone surrogate. It undoes
// jstring for well-formed input only: a replaced byte comes back as EF BF BD.
std::string utf8(const JString& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += '?';
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Accepts one optional sign and then ASCII digits or letters below the radix. Empty text and a
// sign alone fail, and the thrown message quotes the whole text.
std::int64_t parse_integer(const JString& text, int radix, std::int64_t min, std::int64_t max) {
  auto fail = [&] {
    std::string what = "java.lang.NumberFormatException: For input string: \"" + utf8(text) + "\"";
    if (radix != 10) what += " under radix " + std::to_string(radix);
    throw Thrown{what};
  };
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) {
    negative = text[0] == u'-';
    i = 1;
  }
  if (i >= text.size()) fail();
  // The JDK's loop: accumulated negatively, so that the minimum parses too.
  const std::int64_t limit = negative ? min : -max;
  // Testing against limit / radix before multiplying keeps the product from overflowing even at
  // the 64-bit limits.
  const std::int64_t multmin = limit / radix;
  std::int64_t result = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'a' && c <= u'z') digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'Z') digit = c - u'A' + 10;
    if (digit < 0 || digit >= radix || result < multmin) fail();
    result *= radix;
    // The last digit is checked before it is subtracted. For "2147483648" as an int, the limit is
    // -2147483647 and result is -2147483640, which is below -2147483647 + 8, so it fails; with a
    // leading '-' the limit is one lower and the value just fits.
    if (result < limit + digit) fail();
    result -= digit;
  }
  return negative ? result : -result;
}

std::int64_t parse_long(const JString& text) { return parse_integer(text, 10, INT64_MIN, INT64_MAX); }

std::int32_t parse_int(const JString& text) {
  return static_cast<std::int32_t>(parse_integer(text, 10, INT32_MIN, INT32_MAX));
}

// Follows String.split without a limit: leading and inner empty pieces stay, trailing ones go.
// "a,,b,," gives "a", "", "b", and "," gives no pieces at all, so callers cannot count on a first
// element. Text without the separator comes back whole, even when empty.
std::vector<JString> split(const JString& text, char16_t separator) {
  if (text.find(separator) == JString::npos) return {text};
  std::vector<JString> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != JString::npos; start = at + 1)
    pieces.push_back(text.substr(start, at - start));
  pieces.push_back(text.substr(start));
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

// Cuts everything up to U+0020 at both ends, control characters included, but no wider Unicode
// spaces; is_blank uses a different set.
JString trim(const JString& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return text.substr(begin, end - begin);
}

// Empty text counts as blank.
bool is_blank(const JString& text) {
  // Character.isWhitespace: the ASCII controls and spaces, and Unicode's
  // space, line and paragraph separators but the no-break ones.
  for (char16_t c : text) {
    const bool white = (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x1680 ||
                       (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) || c == 0x2028 ||
                       c == 0x2029 || c == 0x205F || c == 0x3000;
    if (!white) return false;
  }
  return true;
}

bool starts_with(const JString& text, std::u16string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
  // of reading past its end.
  return std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

// ---- Standard streams ----

#ifdef _WIN32
const char* const kLineSeparator = "\r\n";

namespace {
HANDLE handle_of(Stream stream) { return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }
}  // namespace

// Fails when the process has no such handle, which is also the state close_raw leaves behind.
bool write_raw(Stream stream, std::string_view bytes) {
  HANDLE h = handle_of(stream);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    DWORD wrote = 0;
    // WriteFile takes a 32-bit length, so large output goes in pieces of at most 1 MiB, and the
    // loop carries on after a partial write.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(h, bytes.data(), piece, &wrote, nullptr)) return false;
    bytes.remove_prefix(wrote);
  }
  return true;
}

void init_streams() {
  // write_raw bypasses the C runtime, so this matters for output through stdio: in text mode each
  // "\n" would become "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

namespace {
void close_raw(Stream stream) {
  HANDLE h = handle_of(stream);
  if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  SetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, nullptr);
}
}  // namespace
#else
const char* const kLineSeparator = "\n";

bool write_raw(Stream stream, std::string_view bytes) {
  const int fd = stream == Stream::Out ? 1 : 2;
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    // A signal that interrupts the call before anything is written is no failure, so the write is
    // repeated.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// With SIGPIPE ignored, writing to a pipe nobody reads returns an error, which BufferedStream
// turns into an IOException.
void init_streams() { ::signal(SIGPIPE, SIG_IGN); }

namespace {
// The JDK never closes descriptors 0 to 2: it puts the null device there.
void close_raw(Stream stream) {
  // dup2 swaps the null device in under the same number, so a later open cannot land on 1 or 2 and
  // receive stray output. If the null device cannot be opened, the stream stays as it was.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, stream == Stream::Out ? 1 : 2);
  ::close(null);
}
}  // namespace
#endif

namespace {
constexpr std::size_t kBufferBytes = 1 << 16;
}  // namespace

void BufferedStream::write_through(std::string_view bytes) {
  // The closed check comes first, so a large write after close throws. A small one is still
  // accepted by write and throws only when the buffer is next flushed.
  if (file_closed_) throw Thrown{"java.io.IOException: Stream Closed"};
  if (!bytes.empty() && !write_raw(stream_, bytes)) throw Thrown{"java.io.IOException: Broken pipe"};
}

void BufferedStream::flush_buffer() {
  if (buffer_.empty()) return;
  write_through(buffer_);
  // Cleared only once the write has succeeded, so a throw leaves the bytes in the buffer.
  buffer_.clear();
}

void BufferedStream::write(std::string_view bytes) {
  // Blocks as large as the buffer go straight out, after the pending bytes so that the order
  // holds.
  if (bytes.size() >= kBufferBytes) {
    flush_buffer();
    write_through(bytes);
    return;
  }
  // The buffer never grows past kBufferBytes here, so the subtraction cannot wrap. With 65,000
  // bytes waiting there is room for 536, so another 1,000 flush the old ones first.
  if (bytes.size() > kBufferBytes - buffer_.size()) flush_buffer();
  buffer_.append(bytes);
}

void BufferedStream::flush() { flush_buffer(); }

void BufferedStream::close() {
  if (filter_closed_) return;
  // Set before anything can throw, so a second close does nothing even if the first one failed.
  filter_closed_ = true;
  // FilterOutputStream.close: the file is closed even when the flush failed.
  std::optional<Thrown> failed;
  try {
    flush();
  } catch (const Thrown& t) {
    failed = t;
  }
  if (!file_closed_) {
    close_raw(stream_);
    file_closed_ = true;
  }
  if (failed) throw *failed;
}

// ---- Paths and files ----

#ifdef _WIN32
namespace {
bool separator(char c) { return c == '\\' || c == '/'; }
// The length of the root: "C:\", "C:", "\\server\share\", "\" or none.
std::size_t root_length(const std::string& p) {
  // Only backslashes are recognised, so forward slashes must have been converted already, as
  // path_text does while it builds its output.
  if (p.size() >= 2 && p[1] == ':') return p.size() >= 3 && p[2] == '\\' ? 3 : 2;
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    std::size_t server = p.find('\\', 2);
    if (server == std::string::npos) return p.size();
    std::size_t share = p.find('\\', server + 1);
    return share == std::string::npos ? p.size() : share + 1;
  }
  return !p.empty() && p[0] == '\\' ? 1 : 0;
}
}  // namespace

// "C:/a//b/" becomes "C:\a\b", while "C:/" stays "C:\" because a separator that belongs to the
// root is never removed.
std::string path_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = separator(text[i]) ? '\\' : text[i];
    // A UNC path keeps its two leading separators; others collapse.
    if (c == '\\' && !out.empty() && out.back() == '\\' && !(i == 1 && separator(text[0]))) continue;
    out += c;
  }
  while (out.size() > root_length(out) && out.back() == '\\') out.pop_back();
  return out;
}

// A drive without a separator ("C:a") and a rooted path without a drive ("\a") are not absolute
// here.
bool path_absolute(const std::string& text) {
  const std::string p = path_text(text);
  return (p.size() >= 3 && p[1] == ':' && p[2] == '\\') || (p.size() >= 2 && p[0] == '\\' && p[1] == '\\');
}

// An empty other gives the base and an absolute other replaces it. A base such as "C:\" already
// ends in a separator, so "a" resolves to "C:\a" without a doubled one.
std::string path_resolve(const std::string& base, const std::string& other) {
  const std::string b = path_text(base), o = path_text(other);
  if (o.empty()) return b;
  if (b.empty() || path_absolute(o)) return o;
  return b.back() == '\\' ? b + o : b + "\\" + o;
}

// Ignores case for ASCII letters only and does not normalise, so "a/b" and "a\b" differ unless
// both went through path_text.
bool path_equal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
#else
std::string path_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  // The length test keeps the root: "/a//b/" becomes "/a/b", but "///" becomes "/".
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool path_absolute(const std::string& text) { return !text.empty() && text[0] == '/'; }

std::string path_resolve(const std::string& base, const std::string& other) {
  const std::string b = path_text(base), o = path_text(other);
  if (o.empty()) return b;
  if (b.empty() || path_absolute(o)) return o;
  // The root already ends in a slash; adding another would give "//a".
  return b == "/" ? b + o : b + "/" + o;
}

bool path_equal(const std::string& a, const std::string& b) { return a == b; }
#endif

// Java treats the empty path as the current directory, whereas the filesystem calls would reject
// an empty path.
fs::path fs_path(const std::string& text) { return text.empty() ? fs::path(".") : utf8_path(text); }

namespace {
[[noreturn]] void io_failure(const std::string& path, const std::error_code& ec) {
  // A missing file gets its own exception type with the path alone as its message; other errors
  // append the system's text.
  const bool missing = ec == std::errc::no_such_file_or_directory;
  throw Thrown{std::string(missing ? "java.nio.file.NoSuchFileException: " : "java.io.IOException: ") + path +
               (missing ? "" : ": " + ec.message())};
}
}  // namespace

std::string read_all(const std::string& path) {
  Result<std::string> bytes = read_file(fs_path(path));
  // A missing file is reported as a plain IOException here, unlike in write_all and
  // create_directories.
  if (!bytes) throw Thrown{"java.io.IOException: " + path + ": " + bytes.error().message()};
  return *std::move(bytes);
}

void write_all(const std::string& path, std::string_view bytes, bool append) {
  std::ofstream out(fs_path(path), std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  if (!out) io_failure(path, std::error_code(errno, std::generic_category()));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed explicitly because the stream's destructor would swallow an error from the final
  // write, such as a full disk.
  if (!out.flush()) io_failure(path, std::error_code(errno, std::generic_category()));
}

void create_directories(const std::string& path) {
  std::error_code ec;
  // Directories that already exist are not an error.
  fs::create_directories(fs_path(path), ec);
  if (ec) io_failure(path, ec);
}

// ---- Processes ----

std::string current_directory() {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  // Failure gives an empty string rather than an exception.
  return ec ? std::string() : path_utf8(here);
}

void sleep_ms(std::int64_t ms) {
  if (ms < 0) throw Thrown{"java.lang.IllegalArgumentException: timeout value is negative"};
  constexpr std::int64_t kStep = 1'000'000'000;  // the whole wait does not fit every clock
  // Waits in steps of about 11.6 days, as a huge count would overflow when converted to
  // nanoseconds. A wait of 2,500,000,000 ms runs as two full steps and a rest of 500,000,000.
  for (; ms > kStep; ms -= kStep) std::this_thread::sleep_for(std::chrono::milliseconds(kStep));
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void sleep_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

namespace {

// The holder's loop: the shell's "[ ! -e ] && [ i -lt 3000 ]; sleep 0.02".
void hold(const std::string& path) {
  std::error_code ec;
  // Waits until the path appears, for at most about 3000 x 20 ms = 60 seconds. Reaching the limit
  // is not an error: the line is written and the path removed all the same.
  for (int i = 0; !fs::exists(fs_path(path), ec) && i < 3000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_raw(Stream::Out, "held: late\n");
  // rm -f: files and links only, quiet about what is not there.
  if (!fs::is_directory(fs::symlink_status(fs_path(path), ec))) fs::remove(fs_path(path), ec);
}

}  // namespace

// The Windows start_holder passes this, followed by the path, to a second run of the same
// executable; the POSIX one forks and does not need it.
const char* const kHolderArgument = "--fake-java-holder";

void run_holder(const std::string& path) {
  hold(path);
  // Skips exit handlers and stdio flushing, so a forked child cannot write out buffered text it
  // inherited from its parent. The line from hold is already out, as write_raw does not buffer.
  std::_Exit(0);
}

#ifdef _WIN32
std::int64_t current_pid() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

void start_holder(const std::string& path) {
  wchar_t exe[32768];
  const DWORD length = GetModuleFileNameW(nullptr, exe, 32768);
  // A length equal to the buffer size means the path was truncated, so it counts as a failure too.
  if (length == 0 || length >= 32768) throw Thrown{"java.io.IOException: Cannot run program \"/bin/sh\""};
  std::wstring line = platform::creation_command_line(exe, {kHolderArgument, path});

  // The child gets copies of our three streams and nothing else we hold.
  const HANDLE in = platform::inheritable_copy(STD_INPUT_HANDLE), out = platform::inheritable_copy(STD_OUTPUT_HANDLE),
               err = platform::inheritable_copy(STD_ERROR_HANDLE);
  std::vector<HANDLE> handles;
  for (HANDLE h : {in, out, err})
    if (h) handles.push_back(h);
  bool made = false;
  PROCESS_INFORMATION info{};
  {
    platform::InheritOnly only(handles);
    STARTUPINFOEXW startup = only.startup(in, out, err);
    // CreateProcessW may modify the command line, which is why it gets a writable string.
    made = only.list() != nullptr &&
           CreateProcessW(exe, line.data(), nullptr, nullptr, only.inherits(),
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                          nullptr, &startup.StartupInfo, &info);
  }
  // Closed whether or not the child started, since it has its own handles by now. A copy left open
  // here would keep a pipe's reader from seeing the end of the output.
  for (HANDLE h : handles) CloseHandle(h);
  if (!made) throw Thrown{"java.io.IOException: Cannot run program \"/bin/sh\""};
  // Closing these does not end the child; it runs on, and nobody waits for it.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}
#else
std::int64_t current_pid() { return static_cast<std::int64_t>(::getpid()); }

void start_holder(const std::string& path) {
  // Children end unwaited for, as the JVM's reaper would have them.
  ::signal(SIGCHLD, SIG_IGN);
  // The parent returns at once. The child goes on in the same image without an exec, and SIGCHLD
  // stays ignored for the whole process, so a later waitpid could not collect an exit status.
  const pid_t pid = ::fork();
  if (pid < 0) throw Thrown{"java.io.IOException: Cannot run program \"/bin/sh\": error=11, fork failed"};
  if (pid > 0) return;
  ::close_range(3, ~0u, 0);  // a child of the JVM holds its three streams only
  // Does not return, so the child never runs on into the caller's code.
  run_holder(path);
}
#endif

// ---- ZIP writing ----

namespace {

// Little-endian fields, each of `bytes` bytes.
void put(std::string& out, std::initializer_list<std::pair<std::uint32_t, int>> fields) {
  // The lowest byte goes first: {0x04034B50, 4} is written as 50 4B 03 04, the "PK" signature. A
  // width above 4 would shift past the value's 32 bits.
  for (auto [value, bytes] : fields)
    for (int k = 0; k < bytes; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// Deflater(DEFAULT_COMPRESSION, nowrap): raw deflate, zlib's defaults.
std::string deflate_raw(std::string_view input) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // The buffer covers the worst case, so the single deflate call with Z_FINISH completes the
  // stream without a loop.
  std::string out(deflateBound(&z, static_cast<uLong>(input.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string java_zip(const std::string& name, std::string_view content) {
  // ZipOutputStream: version 20, a data descriptor after the data (flag 8),
  // UTF-8 names (0x800), deflated, the DOS time of "before 1980", and an
  // extended timestamp with mtime 0, since setTime(0) lies before DOS time.
  const std::string data = deflate_raw(content);
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  // Sizes and offsets are 32-bit and no ZIP64 records are written, so the content must stay below
  // 4 GiB; the name's length must fit in 16 bits.
  const auto packed = static_cast<std::uint32_t>(data.size()), size = static_cast<std::uint32_t>(content.size());
  const auto name_length = static_cast<std::uint32_t>(name.size());
  // The extra field takes 2 bytes of tag, 2 of length, 1 of flags and 4 of time, 9 in all. Its own
  // length field says 5, as it leaves out the first four bytes; both numbers must change with the
  // layout.
  constexpr std::uint32_t kDosTime = 0x00210000, kExtraLength = 9;
  auto name_and_extra = [&](std::string& out) {
    out += name;
    put(out, {{0x5455, 2}, {5, 2}, {1, 1}, {0, 4}});
  };
  std::string out;
  // The CRC and both sizes are zero here because flag 8 defers them to the descriptor. This header
  // is 30 bytes, so with a 5-byte name the data starts at 30 + 5 + 9 = 44.
  put(out, {{0x04034B50, 4}, {20, 2}, {0x0808, 2}, {8, 2}, {kDosTime, 4}, {0, 4}, {0, 4}, {0, 4}, {name_length, 2},
            {kExtraLength, 2}});
  name_and_extra(out);
  out += data;
  put(out, {{0x08074B50, 4}, {crc, 4}, {packed, 4}, {size, 4}});
  // Taken before the central directory is appended, since the end record needs its offset; the
  // size below is measured from the same point.
  const auto central = static_cast<std::uint32_t>(out.size());
  // Made by and needed: 20; no comment, disk, attributes; the entry at 0.
  put(out, {{0x02014B50, 4}, {20, 2}, {20, 2}, {0x0808, 2}, {8, 2}, {kDosTime, 4}, {crc, 4}, {packed, 4}, {size, 4},
            {name_length, 2}, {kExtraLength, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 4}, {0, 4}});
  name_and_extra(out);
  const auto central_size = static_cast<std::uint32_t>(out.size()) - central;
  // The end record counts one entry on this disk and one in total, then gives the directory's size
  // before its offset, and closes with an empty comment.
  put(out, {{0x06054B50, 4}, {0, 2}, {0, 2}, {1, 2}, {1, 2}, {central_size, 4}, {central, 4}, {0, 2}});
  return out;
}

}  // namespace arvolet::fake_java
