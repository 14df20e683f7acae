#pragma once
// Unicode white space in UTF-8 text.

#include <string_view>
#include <vector>

namespace arvolet {

// True for the code points of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` without leading and trailing Unicode white space (decoded as UTF-8;
// bytes that are not valid UTF-8 are not white space). Pure.
std::string_view trim_white_space(std::string_view text);

// The pieces of `text` between runs of Unicode white space, empty pieces
// dropped; quotes are ordinary characters. Views into `text`. Pure.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace arvolet
