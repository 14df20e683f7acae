// The three written forms of JSON. Records build an nlohmann value with their
// keys in their own order (ordered_json) and pick a form:
//   file form    two-space indentation, no final newline (stored files,
//                the console tool's output);
//   compact form no whitespace (cached copies, request bodies);
//   sorted form  compact, every object's keys in byte order (published values).
// Strings escape only the quotation mark, the backslash and control characters
// below 0x20; other characters stay raw UTF-8, and invalid UTF-8 (from file
// names) becomes U+FFFD. All pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json/dom.h"

namespace arvolet::json {

using Ordered = nlohmann::ordered_json;
using Sorted = nlohmann::json;

// Two-space indented text.
std::string to_file_text(const Ordered& value);
// Compact text.
std::string to_compact_text(const Ordered& value);
// Compact text with every object's keys in byte order.
std::string to_sorted_text(const Sorted& value);

// Appends `utf8` (valid UTF-8) as a quoted JSON string, byte for byte what the
// compact form writes for it; for text built without an nlohmann value.
void append_string(std::string& out, std::string_view utf8);

// A parsed value as an nlohmann value, members in document order. Of repeated
// keys the later one wins.
Ordered to_ordered(const Value& value);

}  // namespace arvolet::json
