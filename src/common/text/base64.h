#pragma once
// Standard Base64 (RFC 4648: "+" and "/", "=" padding, no line breaks).

#include <optional>
#include <string>
#include <string_view>

namespace arvolet {

// Pure; any thread; any size.
std::string base64_encode(std::string_view bytes);

// The bytes of standard padded Base64, or none when `text` is not exactly
// that: only the alphabet, a length that is a multiple of four, "=" only as
// the last one or two symbols, zero left-over bits in the last symbol, no
// white space or line breaks anywhere. Pure; any thread.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace arvolet
