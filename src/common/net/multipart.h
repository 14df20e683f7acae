#pragma once
// multipart/form-data request bodies (RFC 7578), built whole in memory.

#include <optional>
#include <string>
#include <vector>

namespace arvolet::net {

// One part of a form: a text field, or a file when `filename` is set.
struct FormPart {
  std::string name;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;  // left out when none
  std::string bytes;
};

// A body with the content type that names its boundary.
struct FormBody {
  std::string content_type;  // "multipart/form-data; boundary=..."
  std::string bytes;
};

// The parts in order, each with its form-data disposition. The boundary is
// random and occurs in no part. A '"', CR or LF in a name or file name is
// percent-encoded, as browsers do. Never fails; any thread.
FormBody build_form(const std::vector<FormPart>& parts);

}  // namespace arvolet::net
