#include "common/net/multipart.h"

#include <gtest/gtest.h>

#include <string>

namespace arvolet::net {
namespace {

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(Multipart, PartsInOrderWithTheirHeaders) {
  const FormBody form = build_form({
      {.name = "model", .filename = std::nullopt, .content_type = std::nullopt, .bytes = ""},
      {.name = "file", .filename = "skin.png", .content_type = "image/png", .bytes = std::string("\x89PNG\r\n\0", 7)},
  });
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(form.content_type.starts_with(prefix));
  const std::string b = form.content_type.substr(prefix.size());
  EXPECT_EQ(form.bytes, "--" + b + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\n\r\n--" + b +
                            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n"
                            "Content-Type: image/png\r\n\r\n" + std::string("\x89PNG\r\n\0", 7) + "\r\n--" + b +
                            "--\r\n");
}

TEST(Multipart, NamesCannotBreakTheirHeaderAndTheBoundaryIsFresh) {
  const FormBody form = build_form({{.name = "a\"b\r\nX: y", .filename = "c\".png", .content_type = std::nullopt,
                                     .bytes = "----arvolet-"}});
  EXPECT_NE(form.bytes.find("name=\"a%22b%0D%0AX: y\"; filename=\"c%22.png\"\r\n"), std::string::npos) << form.bytes;
  const std::string b = form.content_type.substr(form.content_type.find('=') + 1);
  EXPECT_EQ(occurrences(form.bytes, b), 2u);
  EXPECT_NE(build_form({}).content_type, form.content_type);
}

}  // namespace
}  // namespace arvolet::net
