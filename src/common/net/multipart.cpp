/*
 * Encodes form parts into one multipart body. build_form draws boundaries until one is absent from
 * the bytes of the parts, then writes each part between delimiter lines and returns the body with
 * the content type naming that boundary.
 */
#include "common/net/multipart.h"

#include <random>

namespace arvolet::net {

namespace {

std::string random_boundary() {
  static constexpr char kDigits[] = "0123456789abcdef";
  // One generator per thread, so concurrent callers need no lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string out = "----arvolet-";
  for (int i = 0; i < 32; ++i) out += kDigits[random() % 16];
  return out;
}

// A quoted-string value of a disposition parameter.
std::string quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    // These characters would end the quoted value or the header line early: a"b becomes "a%22b".
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out + '"';
}

bool occurs_in(const std::vector<FormPart>& parts, const std::string& boundary) {
  for (const auto& p : parts)
    if (p.bytes.find(boundary) != std::string::npos) return true;
  return false;
}

}  // namespace

FormBody build_form(const std::vector<FormPart>& parts) {
  std::string boundary = random_boundary();
  while (occurs_in(parts, boundary)) boundary = random_boundary();
  std::string body;
  for (const auto& p : parts) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=" + quoted(p.name);
    if (p.filename) body += "; filename=" + quoted(*p.filename);
    body += "\r\n";
    if (p.content_type) body += "Content-Type: " + *p.content_type + "\r\n";
    body += "\r\n";
    body += p.bytes;
    // This line break belongs to the next delimiter, not to the part's bytes.
    body += "\r\n";
  }
  // The trailing "--" marks the end; with no parts, this line is the whole body.
  body += "--" + boundary + "--\r\n";
  return {"multipart/form-data; boundary=" + boundary, std::move(body)};
}

}  // namespace arvolet::net
