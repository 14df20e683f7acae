#include "common/text/unicode.h"

#include <limits>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace arvolet {

namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// UTF-8 to UTF-16, each ill-formed sequence as U+FFFD. False when ICU fails
// (only for texts beyond its 32-bit lengths).
bool to_utf16(std::string_view text, std::u16string& out) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2)) return false;
  auto length = static_cast<int32_t>(text.size());
  // Never more UTF-16 units than UTF-8 bytes.
  out.resize(text.size());
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, &written, text.data(), length, kReplacement, nullptr,
                       &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(written));
  return true;
}

std::string to_utf8(const std::u16string& text) {
  auto length = static_cast<int32_t>(text.size());
  std::string out(text.size() * 3, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, text.data(), length,
                     kReplacement, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

// Well-formed UTF-8 survives the round trip through UTF-16 unchanged.
std::string valid_utf8(std::string_view bytes) {
  std::u16string wide;
  if (!to_utf16(bytes, wide)) return std::string(bytes);
  return to_utf8(wide);
}

std::string simple_upper_by_unit(std::string_view text) {
  std::u16string wide;
  if (!to_utf16(text, wide)) return std::string(text);
  for (char16_t& unit : wide) {
    if (U16_IS_SURROGATE(unit)) continue;
    const UChar32 upper = u_toupper(unit);
    if (upper <= 0xFFFF && !U16_IS_SURROGATE(upper)) unit = static_cast<char16_t>(upper);
  }
  return to_utf8(wide);
}

std::string unicode_lower(std::string_view text) {
  std::u16string wide;
  if (!to_utf16(text, wide)) return std::string(text);
  // Full lower-casing can lengthen a text (U+0130 gives two units); ask ICU
  // for the length when the first guess is short.
  std::u16string lower(wide.size(), u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                  static_cast<int32_t>(wide.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lower.assign(static_cast<std::size_t>(needed), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    lower.resize(static_cast<std::size_t>(needed));
    return to_utf8(lower);
  }
  return std::string(text);
}

}  // namespace arvolet
