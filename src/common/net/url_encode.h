// Percent-encoding of the pieces we put into URLs: query values in the
// application/x-www-form-urlencoded form, and path segments.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arvolet::net {

// One name or value form-encoded: a space becomes "+", ASCII letters, digits
// and "*", "-", ".", "_" stay, every other byte becomes "%XX" (upper-case
// hex). Pure; any thread.
std::string form_encode(std::string_view text);

// The pairs as a query text "name=value&name=value", each part form-encoded,
// in the given order; "" for no pairs. Pure; any thread.
std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs);

// `text` made one path segment: ASCII letters, digits, "-", "_" and "~" stay,
// every other byte (".", "/", "\", "?", "%" among them) becomes "%XX", so no
// text can climb out of the path or become a dot segment. Pure; any thread.
std::string path_segment(std::string_view text);

// A version id (validate_version_id has refused "." and "..") as the path
// segment a service expects, dots kept: ASCII letters, digits and
// "-._~!$&'()*+,;=@" stay, every other byte (a space, "%", "#", "/", "?",
// non-ASCII) becomes "%XX". "1.20.1" stays "1.20.1"; "1.14 Pre-Release 5"
// becomes "1.14%20Pre-Release%205". Pure; any thread.
std::string id_segment(std::string_view id);

}  // namespace arvolet::net
