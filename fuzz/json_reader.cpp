// Our JSON reader against nlohmann's: the same documents accepted, the same
// values in the same order (repeated keys included), with the rules we add:
// no byte-order mark, no NUL, nesting up to kMaxDepth.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json/dom.h"

namespace {

using Json = nlohmann::json;
using arvolet::json::Kind;
using arvolet::json::Value;

// Compares doubles exactly: 0.0 and -0.0 stay apart, and so do 1e-9 and 2e-9, which std::to_string
// would both print as 0.000000.
std::string bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return std::to_string(b);
}

// Records nlohmann's parse as tagged strings, the same ones flatten makes from our tree. Events
// keep repeated keys, which a parsed object would merge: {"a":1,"a":2} gives "{", "ka", "u1",
// "ka", "u2", "}". The tag keeps the string "1" (s1) apart from the number (u1).
class Oracle : public nlohmann::json_sax<Json> {
 public:
  std::vector<std::string> events;
  int depth = 0;
  bool null() override { return put("n"); }
  bool boolean(bool b) override { return put(b ? "t" : "f"); }
  bool number_integer(number_integer_t i) override { return put("i" + std::to_string(i)); }
  bool number_unsigned(number_unsigned_t u) override { return put("u" + std::to_string(u)); }
  bool number_float(number_float_t f, const string_t&) override { return put("d" + bits(f)); }
  bool string(string_t& s) override { return put("s" + s); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open("{"); }
  bool key(string_t& s) override { return put("k" + s); }
  bool end_object() override { return close("}"); }
  bool start_array(std::size_t) override { return open("["); }
  bool end_array() override { return close("]"); }
  // Returning false makes sax_parse report a refusal instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool put(std::string e) {
    events.push_back(std::move(e));
    return true;
  }
  bool open(const char* c) {
    // Depth is counted before the increment, so exactly kMaxDepth levels pass and one more stops
    // the parse.
    if (depth == arvolet::json::kMaxDepth) return false;
    ++depth;
    return put(c);
  }
  bool close(const char* c) {
    --depth;
    return put(c);
  }
};

// The tags have to match Oracle's. Recursion stays within kMaxDepth, as only documents that both
// readers accepted get here.
void flatten(const Value& v, std::vector<std::string>& out) {
  switch (v.kind()) {
    case Kind::Null: out.push_back("n"); break;
    case Kind::Bool: out.push_back(v.as_bool() ? "t" : "f"); break;
    case Kind::Unsigned: out.push_back("u" + std::to_string(v.as_unsigned())); break;
    case Kind::Signed: out.push_back("i" + std::to_string(v.as_signed())); break;
    case Kind::Float: out.push_back("d" + bits(v.as_float())); break;
    case Kind::String: out.push_back("s" + v.as_string()); break;
    case Kind::Array:
      out.push_back("[");
      for (const Value& item : v.items()) flatten(item, out);
      out.push_back("]");
      break;
    case Kind::Object:
      out.push_back("{");
      for (const auto& m : v.members()) {
        out.push_back("k" + m.key);
        flatten(m.value, out);
      }
      out.push_back("}");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string doc(reinterpret_cast<const char*>(data), size);
  Oracle o;
  bool accepted = false;
  // nlohmann skips a leading byte-order mark and takes a NUL for the end of input, so both are
  // refused here, before it runs.
  if (!doc.starts_with("\xEF\xBB\xBF") && doc.find('\0') == std::string::npos) {
    try {
      accepted = Json::sax_parse(doc.begin(), doc.end(), &o);
    } catch (const Json::exception&) {
      accepted = false;
    }
  }
  auto ours = arvolet::json::parse(doc);
  // Acceptance is compared first, because a refused document leaves only part of its events in the
  // oracle.
  if (accepted != static_cast<bool>(ours)) std::abort();
  if (!ours) return 0;
  std::vector<std::string> got;
  flatten(*ours, got);
  if (got != o.events) std::abort();
  return 0;
}
