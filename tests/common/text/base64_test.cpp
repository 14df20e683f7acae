#include "common/text/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace arvolet {
namespace {

using namespace std::string_literals;

TEST(Base64, DecodesOnlyStrictStandardText) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;  // none: refused
  };
  const Case cases[] = {
      // RFC 4648's vectors.
      {"", ""s},
      {"Zg==", "f"s},
      {"Zm8=", "fo"s},
      {"Zm9v", "foo"s},
      {"Zm9vYg==", "foob"s},
      {"Zm9vYmE=", "fooba"s},
      {"Zm9vYmFy", "foobar"s},
      {"+/8A", "\xFB\xFF\x00"s},
      {"AAAA", "\0\0\0"s},
      // Padding is required.
      {"Zg", std::nullopt},
      {"Zm8", std::nullopt},
      {"Zm9vYg", std::nullopt},
      // Stray bits in the last symbol.
      {"QR==", std::nullopt},
      {"Zm9=", std::nullopt},
      // "=" anywhere but at the end, or too much of it.
      {"Q=Q=", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      // Blanks and line breaks, anywhere.
      {" Zm9v", std::nullopt},
      {"Zm9v\n", std::nullopt},
      {"Zm9v\r\n", std::nullopt},
      {"Zg== ", std::nullopt},
      {"Zm 9v", std::nullopt},
      // Other alphabets and symbols.
      {"Zm9-", std::nullopt},
      {"Zm9_", std::nullopt},
      {"Zm9v!A==", std::nullopt},
      {"Zm9\0"s, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(base64_decode(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t n = 0; n <= 3; ++n) {
    std::string bytes = all.substr(n);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << n;
  }
}

}  // namespace
}  // namespace arvolet
