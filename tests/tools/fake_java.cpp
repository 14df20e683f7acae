// fake_java: the java program for the tests where no JVM can run (the Windows
// build under Wine), or where one is not wanted (ARVOLET_JAVA_STANDIN). It
// reads java's command line as the JDK 17 launcher does and runs the three
// stand-in jars of tests/java/ the way the JVM would: FakeGame (the game),
// FakeAgent (a -javaagent) and FakeInstaller (a loader's installer), with the
// same output bytes, files and exit codes. The jars themselves are read: a
// manifest's Main-Class or Premain-Class, the classes on the class path, an
// installer's fake-installer.properties. A Java exception that would end the
// program prints its first line and exits 1, as the JVM's trace does.
//
// Options: -D<name>=<value>, -javaagent:<jar>[=<arg>], -cp/-classpath/
// --class-path <path>, -jar <jar>, -version; the options that take the next
// argument as their value (--add-opens and the like) skip it; anything else
// that starts with "-" before the main class is taken and ignored.
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/hash/sha1.h"
#include "fake_java_base.h"
#include "platform/platform.h"

namespace arvolet::fake_java {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char16_t kClassPathSeparator = u';';
constexpr const char* kFileSeparator = "\\";
#else
constexpr char16_t kClassPathSeparator = u':';
constexpr const char* kFileSeparator = "/";
#endif

JString j(std::string_view utf8_text) { return jstring(utf8_text); }

// A line as Java's println writes it to standard error.
void err_line(const std::string& text) { write_raw(Stream::Err, text + kLineSeparator); }

// ---- Jars ----

// A ZIP archive opened for reading; `state` says whether it opened.
class Jar {
 public:
  // Missing and Corrupt are kept apart because java words the two failures differently for -jar.
  enum class State { Missing, Corrupt, Open };

  explicit Jar(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(fs_path(path), ec);
    if (!fs::exists(status)) return;
    // The path exists from here on, so a folder or a file that is no ZIP counts as Corrupt;
    // libzip's own failure to open the file turns it back to Missing.
    state_ = State::Corrupt;
    if (fs::is_directory(status)) return;
    int code = 0;
    zip_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (zip_) state_ = State::Open;
    else if (code == ZIP_ER_OPEN || code == ZIP_ER_NOENT) state_ = State::Missing;
  }
  ~Jar() {
    if (zip_) zip_discard(zip_);
  }
  Jar(const Jar&) = delete;
  Jar& operator=(const Jar&) = delete;

  State state() const { return state_; }

  // The bytes of entry `name`; nothing when it is not there or unreadable.
  std::optional<std::string> entry(const std::string& name) const {
    if (!zip_) return std::nullopt;
    zip_stat_t st;
    // The size fixes the buffer below, so an entry whose size libzip does not know counts as
    // unreadable.
    if (zip_stat(zip_, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
    zip_file_t* file = zip_fopen(zip_, name.c_str(), 0);
    if (!file) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t got = zip_fread(file, bytes.data(), st.size);
    zip_fclose(file);
    // A short read gives nothing at all, not a string with a tail of zero bytes.
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return std::nullopt;
    return bytes;
  }

 private:
  State state_ = State::Missing;
  zip_t* zip_ = nullptr;
};

// The trimmed value of attribute `name` in a manifest's main section: lines
// end at CR, LF or CRLF, a line that begins with a space continues the one
// before, names match in either case, and the first empty line ends it.
std::optional<std::string> manifest_attribute(const std::string& manifest, std::string_view name) {
  // Lines are joined before attributes are looked for, because a long value may be broken across
  // several lines.
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < manifest.size()) {
    const std::size_t end = manifest.find_first_of("\r\n", i);
    std::string line = manifest.substr(i, end == std::string::npos ? std::string::npos : end - i);
    // CRLF is stepped over as one line end; counted as two it would look like an empty line and
    // end the section early.
    i = end == std::string::npos ? manifest.size() : end + (manifest.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    // Stopping here keeps the attributes of the per-entry sections out of the search.
    if (line.empty()) break;
    // Just the one marking space goes; further spaces belong to the value.
    if (line[0] == ' ' && !lines.empty()) lines.back() += line.substr(1);
    else lines.push_back(std::move(line));
  }
  std::optional<std::string> value;
  for (const std::string& line : lines) {
    const std::size_t colon = line.find(": ");
    // The separator must stand right where the name ends. For "Main-Class: FakeGame" it is found
    // at 10, the length of "Main-Class", and the value starts at 12.
    if (colon != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < colon && same; ++k)
      same = std::tolower(static_cast<unsigned char>(line[k])) == std::tolower(static_cast<unsigned char>(name[k]));
    // A repeated attribute overwrites the earlier one, so the last wins.
    if (same) value = utf8(trim(j(line.substr(colon + 2))));
  }
  return value;
}

// ---- The JVM ----

// One -javaagent.
struct Agent {
  std::string jar;
  std::optional<JString> argument;  // after the first "=" of -javaagent
};

// What the JVM holds for the programs: system properties and agents.
struct Vm {
  // An ordered map, so fake_agent prints the properties sorted by name whatever the order of the
  // -D options.
  std::map<JString, JString> properties;
  std::vector<Agent> agents;

  // System.getProperty.
  std::optional<JString> property(const JString& name) const {
    if (name.empty()) throw Thrown{"java.lang.IllegalArgumentException: key can't be empty"};
    auto it = properties.find(name);
    if (it == properties.end()) return std::nullopt;
    return it->second;
  }

  // The system class loader's places: the class path, an empty entry the
  // working folder, then each agent's jar.
  std::vector<std::string> class_path() const {
    std::vector<std::string> places;
    auto it = properties.find(u"java.class.path");
    const JString path = it == properties.end() ? JString() : it->second;
    std::size_t start = 0;
    for (;;) {
      const std::size_t at = path.find(kClassPathSeparator, start);
      // Empty pieces count: with ":" as the separator, ":a.jar" gives "." and "a.jar", and an
      // empty class path gives "." alone.
      const std::string place = utf8(path.substr(start, at == JString::npos ? JString::npos : at - start));
      places.push_back(place.empty() ? "." : place);
      if (at == JString::npos) break;
      start = at + 1;
    }
    // Agents come last, so a resource found on the class path hides the same name in an agent's
    // jar.
    for (const Agent& agent : agents) places.push_back(agent.jar);
    return places;
  }

  // ClassLoader.getResource's bytes for `name`: the first place that has it.
  std::optional<std::string> resource(const std::string& name) const {
    for (const std::string& place : class_path()) {
      std::error_code ec;
      // A folder without the file does not end the search; the next place is tried.
      if (fs::is_directory(fs_path(place), ec)) {
        const std::string file = path_resolve(place, name);
        if (fs::is_regular_file(fs_path(file), ec)) return read_all(file);
        continue;
      }
      // The archive is opened anew for each lookup. A place that is missing or no ZIP yields no
      // entry and is passed over.
      Jar jar(place);
      if (auto bytes = jar.entry(name)) return bytes;
    }
    return std::nullopt;
  }

  bool has_class(const std::string& name) const {
    std::string file = name;
    for (char& c : file)
      if (c == '.') c = '/';
    // Class names map to entry names: "a.B" is looked up as "a/B.class". The whole entry is read
    // just to learn that it is there.
    return resource(file + ".class").has_value();
  }
};

// std::exit does not destroy objects on the stack, so FakeGame has to flush its buffered streams
// before it comes here.
[[noreturn]] void exit_now(int code) { std::exit(code); }

// ---- FakeAgent ----

void fake_agent(const Vm& vm, const std::optional<JString>& argument) {
  // A missing argument prints as "null", as Java joins a null string; an empty one prints nothing
  // after the "=".
  JString out = u"agent-arg=" + (argument ? *argument : u"null") + u"\n";
  for (const auto& [name, value] : vm.properties)
    if (starts_with(name, u"authlibinjector.")) out += u"agent-prop:" + name + u"=" + value + u"\n";
  write_raw(Stream::Out, utf8(out));
}

// ---- FakeGame ----

class FakeGame {
 public:
  FakeGame(const Vm& vm, std::vector<JString> args) : vm_(vm), args_(std::move(args)) {}

  // Gathers the whole script before the first op runs: leading "fg:" arguments, then the
  // fakegame.script property, then the environment variable. The arguments are one op each and are
  // not split at ";". When no op ends the program, it exits with 0.
  [[noreturn]] void main() {
    std::vector<JString> ops;
    for (const JString& a : args_) {
      // The first other argument ends the ops, so a later "fg:" text is an ordinary game argument.
      if (!starts_with(a, u"fg:")) break;
      ops.push_back(a.substr(3));
    }
    for (const JString& op : split_script(vm_.property(u"fakegame.script"))) ops.push_back(op);
    const std::optional<std::string> env = platform::environment_variable("FAKEGAME_SCRIPT");
    for (const JString& op : split_script(env ? std::optional<JString>(j(*env)) : std::nullopt)) ops.push_back(op);
    for (const JString& op : ops) run(op);
    flush();
    exit_now(0);
  }

 private:
  // Runs one op of the form name or name=value. The first "=" divides them, so "prop=a=b" asks for
  // the property "a=b". An unknown name throws, which ends the program with exit code 1 and leaves
  // the later ops undone.
  void run(const JString& op) {
    const std::size_t eq = op.find(u'=');
    const JString name = eq == JString::npos ? op : op.substr(0, eq);
    const JString value = eq == JString::npos ? JString() : op.substr(eq + 1);
    // The value as it stands: escapes are read for "out" and "err", not for paths.
    const std::string path = utf8(value);
    if (name == u"out") {
      // bytes() runs before write() is entered, so a malformed escape still throws, while a failed
      // write is dropped.
      write(out_, bytes(value));
    } else if (name == u"err") {
      write(err_, bytes(value));
    } else if (name == u"lines") {
      lines(value);
    } else if (name == u"sleep") {
      sleep_ms(parse_long(value));
    } else if (name == u"wait-file") {
      flush();  // everything so far is out before the test's go-ahead
      std::error_code ec;
      while (!fs::exists(fs_path(path), ec)) sleep_ms(5);
    } else if (name == u"hang") {
      // Nothing after this op would send what is still buffered.
      flush();
      sleep_forever();
    } else if (name == u"close") {
      out_.close();
      err_.close();
    } else if (name == u"hold") {
      flush();
      start_holder(path);
    } else if (name == u"exit") {
      flush();
      exit_now(parse_int(value));
    } else if (name == u"args") {
      // Prints the complete argument list, leading "fg:" ops included.
      for (const JString& a : args_) print(u"arg=" + a);
    } else if (name == u"prop") {
      const std::optional<JString> got = vm_.property(value);
      print(u"prop:" + value + u"=" + (got ? *got : u"null"));
    } else if (name == u"pid") {
      print(u"pid=" + j(std::to_string(current_pid())));
    } else if (name == u"pid-file") {
      // The number is written under another name and then moved into place, so a test that waits
      // for `path` to appear does not read half of it.
      const std::string tmp = path + ".tmp";
      write_all(tmp, std::to_string(current_pid()));
      if (std::error_code ec = platform::replace_file(fs_path(tmp), fs_path(path), false))
        throw Thrown{"java.nio.file.FileSystemException: " + tmp + " -> " + path + ": " + ec.message()};
    } else if (name == u"cwd") {
      // The dereference relies on run_java, which sets user.dir before any program starts; a -D
      // option can change it but not remove it.
      print(u"cwd=" + j(path_text(utf8(*vm_.property(u"user.dir")))));
    } else if (name == u"file") {
      print(u"file:" + value + u"=" + j(sha1(path)));
    } else {
      throw Thrown{"java.lang.IllegalArgumentException: unknown op: " + utf8(op)};
    }
  }

  void lines(const JString& value) {
    const std::vector<JString> pieces = split(value, u',');
    if (pieces.empty()) throw Thrown{"java.lang.ArrayIndexOutOfBoundsException: Index 0 out of bounds for length 0"};
    const std::int64_t count = parse_long(pieces[0]);
    // The fixed start takes 13 characters: "line ", seven digits and a space. Smaller lengths are
    // raised to that, and without a second number the length is 100, the newline not counted.
    const std::int32_t length = std::max<std::int32_t>(13, pieces.size() > 1 ? parse_int(pieces[1]) : 100);
    // One more for the newline would overflow Java's int, hence the exception Java would give.
    if (length == INT32_MAX) throw Thrown{"java.lang.NegativeArraySizeException: -2147483648"};
    std::string line(static_cast<std::size_t>(length) + 1, 'x');
    line.replace(0, 5, "line ");
    line[12] = ' ';
    line[static_cast<std::size_t>(length)] = '\n';
    for (std::int64_t i = 0; i < count; ++i) {
      // "line 0000001 " then filler: the receiver can check the order from the text.
      std::int64_t n = i;
      for (int d = 11; d >= 5; --d) {
        line[static_cast<std::size_t>(d)] = static_cast<char>('0' + n % 10);
        n /= 10;
      }
      // Goes to the stream itself and not through write(): there is no flush per line, and a
      // Thrown from here is not swallowed.
      out_.write(line);
    }
    out_.flush();
  }

  static std::string sha1(const std::string& path) {
    std::error_code ec;
    // A folder is "missing" too, as only regular files have a hash here.
    if (!fs::is_regular_file(fs_path(path), ec)) return "missing";
    return sha1_hex(read_all(path));
  }

  // Ends with a bare "\n" on both platforms, unlike err_line.
  void print(const JString& text) { write(out_, utf8(text + u"\n")); }

  // A write to a closed or broken stream is dropped, as a game's would be.
  static void write(BufferedStream& stream, const std::string& data) {
    try {
      stream.write(data);
      // Flushed at once, so that a reader on the other end sees the output of one op before the
      // next op runs.
      stream.flush();
    } catch (const Thrown&) {
    }
  }

  void flush() {
    try {
      out_.flush();
      err_.flush();
    } catch (const Thrown&) {
    }
  }

  // The script's ops split at ";", each escape kept for bytes() to read.
  static std::vector<JString> split_script(const std::optional<JString>& script) {
    std::vector<JString> ops;
    if (!script || script->empty()) return ops;
    JString cur;
    for (std::size_t i = 0; i < script->size(); ++i) {
      const char16_t c = (*script)[i];
      // The backslash and the character after it are copied as a pair, so an escaped ";" does not
      // split: "out=a\;b;exit=3" gives "out=a\;b" and "exit=3". bytes() later turns the pair into
      // a plain ";".
      if (c == u'\\' && i + 1 < script->size()) {
        cur += c;
        cur += (*script)[++i];
      } else if (c == u';') {
        // An empty piece between two semicolons is kept, and run() refuses it as unknown; an empty
        // tail after the last one is dropped.
        ops.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) ops.push_back(cur);
    return ops;
  }

  // The value's escapes \n \r \t \xHH and \<any> as bytes, the rest as UTF-8.
  static std::string bytes(const JString& value) {
    std::string out;
    // Plain text is collected and converted in one go, because a character outside the basic plane
    // takes two UTF-16 units that must stay together.
    JString text;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char16_t c = value[i];
      // A lone backslash at the very end is ordinary text.
      if (c != u'\\' || i + 1 >= value.size()) {
        text += c;
        continue;
      }
      // Text before the escape must go out first to keep the order of bytes.
      out += utf8(text);
      text.clear();
      const char16_t e = value[++i];
      if (e == u'n') {
        out += '\n';
      } else if (e == u'r') {
        out += '\r';
      } else if (e == u't') {
        out += '\t';
      } else if (e == u'x') {
        // `i` stands on the "x", so the two digits end at i + 3. "\x41" has length 4 and passes
        // with i = 1, giving "A"; "\x4" has length 3 and throws.
        if (i + 3 > value.size())
          throw Thrown{"java.lang.StringIndexOutOfBoundsException: begin " + std::to_string(i + 1) + ", end " +
                       std::to_string(i + 3) + ", length " + std::to_string(value.size())};
        // The byte goes in raw, so a script can produce output that is not valid UTF-8.
        out += static_cast<char>(parse_integer(value.substr(i + 1, 2), 16, INT32_MIN, INT32_MAX) & 0xFF);
        i += 2;
      } else {
        out += static_cast<char>(e & 0xFF);  // OutputStream.write(int) keeps the low byte
      }
    }
    out += utf8(text);
    return out;
  }

  const Vm& vm_;
  std::vector<JString> args_;
  BufferedStream out_{Stream::Out};
  BufferedStream err_{Stream::Err};
};

// ---- FakeInstaller ----

// Properties.load from a UTF-8 reader: logical lines (comments, blank lines
// and continuations), keys ended by an unescaped "=", ":" or white space,
// the escapes \uXXXX \t \r \n \f and \<any>.
std::map<JString, JString> load_properties(const std::string& bytes) {
  const JString in = j(bytes);
  // Applied to key and value after they are divided, so an escaped separator stays in the key:
  // "a\=b=c" gives the key "a=b" and the value "c".
  auto convert = [](const JString& s) {
    JString out;
    for (std::size_t i = 0; i < s.size();) {
      char16_t c = s[i++];
      if (c != u'\\' || i >= s.size()) {
        out += c;
        continue;
      }
      c = s[i++];
      if (c == u'u') {
        if (i + 4 > s.size()) throw Thrown{"java.lang.IllegalArgumentException: Malformed \\uxxxx encoding."};
        out += static_cast<char16_t>(parse_integer(s.substr(i, 4), 16, 0, 0xFFFF));
        i += 4;
        continue;
      }
      out += c == u't' ? u'\t' : c == u'r' ? u'\r' : c == u'n' ? u'\n' : c == u'f' ? u'\f' : c;
    }
    return out;
  };
  auto white = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\f'; };
  std::map<JString, JString> props;
  std::size_t i = 0;
  while (i < in.size()) {
    // One logical line.
    JString line;
    // `skip_white` drops leading white space, `appended` marks a line that continues the one
    // before, `backslash` is true after an odd run of backslashes, and `skip_lf` swallows the LF
    // of a CRLF behind a continuation.
    bool skip_white = true, appended = false, comment = false, new_line = true, backslash = false, skip_lf = false;
    bool ended = false;
    for (; i < in.size() && !ended; ++i) {
      const char16_t c = in[i];
      if (skip_lf) {
        skip_lf = false;
        if (c == u'\n') continue;
      }
      if (skip_white) {
        // Blank lines are skipped between logical lines but not after a continuation, where an
        // empty line ends the logical line.
        if (white(c) || (!appended && (c == u'\r' || c == u'\n'))) continue;
        skip_white = false;
        appended = false;
      }
      if (new_line) {
        new_line = false;
        if (c == u'#' || c == u'!') comment = true;
      }
      if (c != u'\n' && c != u'\r') {
        line += c;
        // Two backslashes cancel out: a line ending in one is continued, a line ending in two is
        // not.
        backslash = c == u'\\' ? !backslash : false;
        continue;
      }
      // Tested before `backslash`, so a comment that ends in a backslash does not take in the next
      // line.
      if (comment || line.empty()) {
        comment = false;
        new_line = true;
        skip_white = true;
        line.clear();
      } else if (backslash) {
        // The marking backslash is no part of the text; the next line is joined on without its
        // indent.
        line.pop_back();
        skip_white = appended = true;
        backslash = false;
        if (c == u'\r') skip_lf = true;
      } else {
        // The loop's own step still moves past this line end. After a CR, the LF is then skipped
        // as a blank line in the next round.
        ended = true;
      }
    }
    // The input ended in white space, blank lines or a comment, so there is no pair left to store.
    if (!ended && (line.empty() || comment)) break;
    if (!ended && backslash) line.pop_back();
    // Key, separator, value.
    std::size_t key_end = 0, value_start = line.size();
    bool has_separator = false;
    backslash = false;
    for (; key_end < line.size(); ++key_end) {
      const char16_t c = line[key_end];
      if ((c == u'=' || c == u':') && !backslash) {
        value_start = key_end + 1;
        has_separator = true;
        break;
      }
      if (white(c) && !backslash) {
        value_start = key_end + 1;
        break;
      }
      backslash = c == u'\\' ? !backslash : false;
    }
    // White space and at most one "=" or ":" are passed over. "id = x" ends its key at 2 and finds
    // its value at 5; in "a==b" the second "=" belongs to the value.
    for (; value_start < line.size(); ++value_start) {
      const char16_t c = line[value_start];
      if (white(c)) continue;
      if (!has_separator && (c == u'=' || c == u':')) has_separator = true;
      else break;
    }
    // A repeated key keeps its last value.
    props[convert(line.substr(0, key_end))] = convert(line.substr(value_start));
  }
  return props;
}

// "a/b/name/1.0/name-1.0.jar" gives "a.b:name:1.0".
JString coordinate(const JString& rel) {
  const std::vector<JString> pieces = split(rel, u'/');
  if (pieces.size() < 4) return rel;
  JString group;
  // The last three pieces are the name, the version and the file, so the group ends before them:
  // of five pieces, 0 and 1 are joined. The file name itself is not used.
  for (std::size_t i = 0; i + 3 < pieces.size(); ++i) group += (i > 0 ? u"." : u"") + pieces[i];
  return group + u":" + pieces[pieces.size() - 3] + u":" + pieces[pieces.size() - 2];
}

std::vector<JString> installer_list(const JString& text) {
  std::vector<JString> out;
  for (const JString& part : split(text, u','))
    if (!is_blank(part)) out.push_back(trim(part));
  return out;
}

// Checks the command line and the working folder (exit 64), then the properties in the jar (exit
// 65), before it writes anything. After that come the run mark, the library and file jars, and the
// version document. The exit code set in the properties is applied at the very end.
[[noreturn]] void fake_installer(const Vm& vm, const std::vector<JString>& args) {
  if (args.size() != 2 || args[0] != u"--installClient") {
    JString joined;
    for (std::size_t i = 0; i < args.size(); ++i) joined += (i > 0 ? u" " : u"") + args[i];
    err_line("fake installer: expected --installClient <folder>, got " + utf8(joined));
    exit_now(64);
  }
  const std::string ws = path_text(utf8(args[1]));
  const std::string cwd = path_text(utf8(*vm.property(u"user.dir")));
  const std::string installers = path_resolve(ws, ".installers");
  // The caller must start the installer inside ".installers" of the very folder it names, and name
  // that folder by an absolute path.
  if (!path_absolute(ws) || !path_equal(cwd, installers)) {
    err_line("fake installer: working folder " + cwd + " is not " + installers);
    exit_now(64);
  }
  const std::optional<std::string> text = vm.resource("fake-installer.properties");
  if (!text) {
    err_line("fake installer: no fake-installer.properties in the jar");
    exit_now(65);
  }
  const std::map<JString, JString> props = load_properties(*text);
  auto get = [&](const char16_t* name, const char16_t* fallback) {
    auto it = props.find(name);
    // The fallback stands in for an absent key; a key with an empty value stays empty.
    return it == props.end() ? JString(fallback) : it->second;
  };
  write_all(path_resolve(ws, "fake-installer-runs"), "run\n", true);
  write_raw(Stream::Out, utf8(u"fake installer: installing " + get(u"id", u"")) + kLineSeparator);

  // Each file a small jar naming its own path, so that it may stand on a class path.
  auto write_jar = [&](const JString& rel) {
    const std::string file = path_resolve(path_resolve(ws, "libraries"), utf8(rel));
    const std::size_t slash = file.find_last_of(kFileSeparator);
    // A separator at position 0 means the root folder, whose one character must be kept.
    if (slash != std::string::npos) create_directories(file.substr(0, slash == 0 ? 1 : slash));
    const std::string bytes = java_zip("fake-installer-file.txt", utf8(rel));
    write_all(file, bytes);
    // Handed back so that the document's hash and size describe exactly what was written.
    return bytes;
  };
  JString libs;
  for (const JString& rel : installer_list(get(u"libraries", u""))) {
    const std::string bytes = write_jar(rel);
    if (!libs.empty()) libs += u",";
    libs += u"{\"name\":\"" + coordinate(rel) + u"\",\"downloads\":{\"artifact\":{\"path\":\"" + rel +
            u"\",\"url\":\"\",\"sha1\":\"" + j(sha1_hex(bytes)) + u"\",\"size\":" + j(std::to_string(bytes.size())) +
            u"}}}";
  }
  // These jars are written the same way but are not listed in the document.
  for (const JString& rel : installer_list(get(u"files", u""))) write_jar(rel);

  const JString id = get(u"id", u"");
  // Only the exact text "false" leaves the document out.
  if (get(u"document", u"true") != u"false") {
    const std::string folder = path_resolve(path_resolve(ws, "versions"), utf8(id));
    const std::string doc = path_resolve(folder, utf8(id + u".json"));
    create_directories(folder);
    const JString json = u"{\"id\":\"" + id + u"\",\"inheritsFrom\":\"" + get(u"inheritsFrom", u"") +
                         u"\",\"type\":\"release\",\"mainClass\":\"" + get(u"mainClass", u"FakeGame") +
                         u"\",\"libraries\":[" + libs + u"]}";
    write_all(doc, utf8(json));
  }
  // Last, so a run set to fail still leaves its files behind.
  exit_now(parse_int(get(u"exit", u"0")));
}

// ---- The launcher ----

constexpr const char* kVersion =
    "openjdk version \"17.0.15\" 2025-04-15\n"
    "OpenJDK Runtime Environment (build 17.0.15+6-Debian-1deb12u1)\n"
    "OpenJDK 64-Bit Server VM (build 17.0.15+6-Debian-1deb12u1, mixed mode, sharing)\n";

// The first lines of java's usage text.
constexpr const char* kUsage[] = {
    "Usage: java [options] <mainclass> [args...]",
    "           (to execute a class)",
    "   or  java [options] -jar <jarfile> [args...]",
    "           (to execute a jar file)",
};

// Launcher options whose value is the next argument.
bool takes_value(const std::string& option) {
  // Without this list the value after such an option would be taken for the main class. The joined
  // form, "--add-opens=...", is one argument and needs no skip.
  static const char* const kOptions[] = {
      "--module-path", "-p", "--upgrade-module-path", "--add-modules", "--limit-modules", "--add-exports",
      "--add-opens", "--add-reads", "--patch-module", "--enable-native-access", "--source"};
  for (const char* o : kOptions)
    if (option == o) return true;
  return false;
}

[[noreturn]] void usage_error(const std::string& first) {
  if (!first.empty()) err_line(first);
  for (const char* line : kUsage) err_line(line);
  exit_now(1);
}

// Splits the message as the JVM does: the reason goes to standard error, the two closing lines to
// standard output.
[[noreturn]] void vm_init_failure(const std::string& why) {
  err_line(why);
  write_raw(Stream::Out, std::string("Error occurred during initialization of VM") + kLineSeparator +
                             "agent library failed to init: instrument" + kLineSeparator);
  exit_now(1);
}

// Works in java's order, which decides the message seen when several things are wrong: options,
// the -jar file, the agents, the main class. It ends in an exit or an exception and does not
// return.
[[noreturn]] void run_java(const std::vector<std::string>& args) {
  Vm vm;
  vm.properties[u"user.dir"] = j(current_directory());
  vm.properties[u"file.separator"] = j(kFileSeparator);
  vm.properties[u"path.separator"] = JString(1, kClassPathSeparator);
  vm.properties[u"line.separator"] = j(kLineSeparator);
  const std::optional<std::string> classpath_env = platform::environment_variable("CLASSPATH");
  // The starting value; -cp replaces it, the last -cp wins, and -jar later replaces them both.
  vm.properties[u"java.class.path"] = j(classpath_env ? *classpath_env : ".");

  std::optional<std::string> jar, main_class;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-cp" || a == "-classpath" || a == "--class-path") {
      if (i + 1 >= args.size()) {
        err_line("Error: " + a + " needs a class path after it");
        exit_now(1);
      }
      vm.properties[u"java.class.path"] = j(args[++i]);
    } else if (a.starts_with("--class-path=")) {
      vm.properties[u"java.class.path"] = j(a.substr(13));
    } else if (a == "-jar") {
      if (i + 1 >= args.size()) usage_error("Error: -jar needs a jar file after it");
      jar = args[++i];
      // What follows the jar goes to the program, even when it starts with "-".
      ++i;
      break;
    } else if (a.starts_with("-D")) {
      const std::size_t eq = a.find('=');
      // The first "=" divides: "-Da=b=c" sets "a" to "b=c". Without one, the property is set to an
      // empty text.
      vm.properties[j(a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2))] =
          eq == std::string::npos ? JString() : j(a.substr(eq + 1));
    } else if (a.starts_with("-javaagent:")) {
      const std::string rest = a.substr(11);
      const std::size_t eq = rest.find('=');
      // No "=" means no argument, which fake_agent prints as "null"; "a.jar=" passes an empty one.
      if (eq == std::string::npos) vm.agents.push_back({rest, std::nullopt});
      else vm.agents.push_back({rest.substr(0, eq), j(rest.substr(eq + 1))});
    } else if (a == "-version") {
      write_raw(Stream::Err, kVersion);
      exit_now(0);
    } else if (takes_value(a)) {
      // When the option is the last argument this steps past the end, and the usage error below
      // follows.
      ++i;
    } else if (!a.starts_with("-")) {
      main_class = a;
      ++i;
      break;
    }
  }
  std::vector<JString> game_args;
  for (; i < args.size(); ++i) game_args.push_back(j(args[i]));
  if (!jar && !main_class) usage_error("");

  // The launcher opens the jar before the VM starts.
  std::optional<std::string> manifest;
  if (jar) {
    Jar opened(*jar);
    if (opened.state() == Jar::State::Missing) {
      err_line("Error: Unable to access jarfile " + *jar);
      exit_now(1);
    }
    // A jar that did not open has no entries, so this one check covers both a broken archive and a
    // missing manifest.
    manifest = opened.entry("META-INF/MANIFEST.MF");
    if (!manifest) {
      err_line("Error: Invalid or corrupt jarfile " + *jar);
      exit_now(1);
    }
    vm.properties[u"java.class.path"] = j(*jar);
  }

  // The VM: every agent's manifest first, then each premain in turn.
  std::vector<std::string> premain_classes;
  // A bad manifest in the second agent stops the start before the first agent has printed
  // anything.
  for (const Agent& agent : vm.agents) {
    Jar opened(agent.jar);
    const std::optional<std::string> agent_manifest = opened.entry("META-INF/MANIFEST.MF");
    if (!agent_manifest) vm_init_failure("Error opening zip file or JAR manifest missing : " + agent.jar);
    const std::optional<std::string> premain = manifest_attribute(*agent_manifest, "Premain-Class");
    if (!premain) vm_init_failure("Failed to find Premain-Class manifest attribute in " + agent.jar);
    premain_classes.push_back(*premain);
  }
  for (std::size_t k = 0; k < vm.agents.size(); ++k) {
    // The class file itself must be found as well, on the class path or in an agent's jar; the
    // manifest's word is not enough.
    if (premain_classes[k] != "FakeAgent" || !vm.has_class("FakeAgent")) {
      err_line("fake_java: no stand-in for the agent class " + premain_classes[k]);
      exit_now(1);
    }
    fake_agent(vm, vm.agents[k].argument);
  }

  if (jar) {
    // Read after the agents have run, so their output comes before a complaint about the main
    // class.
    main_class = manifest_attribute(*manifest, "Main-Class");
    if (!main_class) {
      err_line("no main manifest attribute, in " + *jar);
      exit_now(1);
    }
  }
  // java accepts "a/B" for "a.B"; the messages and the comparisons below use the dotted form.
  for (char& c : *main_class)
    if (c == '/') c = '.';
  if (!vm.has_class(*main_class)) {
    err_line("Error: Could not find or load main class " + *main_class);
    err_line("Caused by: java.lang.ClassNotFoundException: " + *main_class);
    exit_now(1);
  }
  // Neither program returns, so no `else` is needed.
  if (*main_class == "FakeGame") FakeGame(vm, std::move(game_args)).main();
  if (*main_class == "FakeInstaller") fake_installer(vm, game_args);
  if (*main_class == "FakeAgent") {
    err_line("Error: Main method not found in class FakeAgent, please define the main method as:");
    err_line("   public static void main(String[] args)");
    err_line("or a JavaFX application class must extend javafx.application.Application");
    exit_now(1);
  }
  err_line("fake_java: no stand-in for the class " + *main_class);
  exit_now(1);
}

}  // namespace
}  // namespace arvolet::fake_java

int main(int argc, char** argv) {
  using namespace arvolet::fake_java;
  init_streams();
  std::vector<std::string> args = arvolet::platform::program_arguments(argc, argv);
  // The program's own name goes; run_java expects the first option at index 0.
  if (!args.empty()) args.erase(args.begin());
#ifdef _WIN32
  if (args.size() == 2 && args[0] == kHolderArgument) run_holder(args[1]);
#endif
  try {
    run_java(args);
  } catch (const Thrown& thrown) {
    // The JVM's trace for an exception out of main, its first line alone.
    write_raw(Stream::Err, "Exception in thread \"main\" " + thrown.what + kLineSeparator);
    return 1;
  }
}
