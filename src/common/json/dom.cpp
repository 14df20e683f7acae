#include "common/json/dom.h"

#include <cassert>
#include <utility>

namespace arvolet::json {

// ---- Value ----

Value Value::null(Pos pos) {
  Value v;
  v.pos_ = v.end_ = pos;
  return v;
}

Value Value::boolean(bool b, Pos pos) {
  Value v = null(pos);
  v.kind_ = Kind::Bool;
  v.n_.b = b;
  return v;
}

Value Value::unsigned_int(std::uint64_t u, Pos pos) {
  Value v = null(pos);
  v.kind_ = Kind::Unsigned;
  v.n_.u = u;
  return v;
}

Value Value::signed_int(std::int64_t i, Pos pos) {
  Value v = null(pos);
  v.kind_ = Kind::Signed;
  v.n_.i = i;
  return v;
}

Value Value::floating(double f, std::string lexeme, Pos pos) {
  Value v = null(pos);
  v.kind_ = Kind::Float;
  v.n_.f = f;
  v.data_ = std::move(lexeme);
  return v;
}

Value Value::string(std::string s, Pos pos) {
  Value v = null(pos);
  v.kind_ = Kind::String;
  v.data_ = std::move(s);
  return v;
}

Value Value::array(std::vector<Value> items, Pos pos, Pos end) {
  Value v = null(pos);
  v.kind_ = Kind::Array;
  v.end_ = end;
  v.data_ = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members, Pos pos, Pos end) {
  Value v = null(pos);
  v.kind_ = Kind::Object;
  v.end_ = end;
  v.data_ = std::move(members);
  return v;
}

bool Value::as_bool() const {
  assert(kind_ == Kind::Bool);
  return n_.b;
}

std::uint64_t Value::as_unsigned() const {
  assert(kind_ == Kind::Unsigned);
  return n_.u;
}

std::int64_t Value::as_signed() const {
  assert(kind_ == Kind::Signed);
  return n_.i;
}

double Value::as_float() const {
  assert(kind_ == Kind::Float);
  return n_.f;
}

const std::string& Value::lexeme() const {
  assert(kind_ == Kind::Float);
  return *std::get_if<std::string>(&data_);
}

const std::string& Value::as_string() const {
  assert(kind_ == Kind::String);
  return *std::get_if<std::string>(&data_);
}

const std::vector<Value>& Value::items() const {
  assert(kind_ == Kind::Array);
  return *std::get_if<std::vector<Value>>(&data_);
}

const std::vector<Member>& Value::members() const {
  assert(kind_ == Kind::Object);
  return *std::get_if<std::vector<Member>>(&data_);
}

const Value* Value::find(std::string_view key) const {
  const auto* members = std::get_if<std::vector<Member>>(&data_);
  if (members == nullptr) return nullptr;
  for (const Member& m : *members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

std::string at(std::string_view message, Pos pos) {
  std::string out(message);
  out += " at line ";
  out += std::to_string(pos.line);
  out += " column ";
  out += std::to_string(pos.column);
  return out;
}

}  // namespace arvolet::json
