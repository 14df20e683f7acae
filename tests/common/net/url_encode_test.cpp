#include "common/net/url_encode.h"

#include <gtest/gtest.h>

namespace arvolet::net {
namespace {

TEST(UrlEncode, FormEncodingOfValues) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a b", "a+b"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"~!'()", "%7E%21%27%28%29"},
      {"+&=%/?#", "%2B%26%3D%25%2F%3F%23"},
      {R"([["project_type:mod"]])", "%5B%5B%22project_type%3Amod%22%5D%5D"},
      {"ё", "%D1%91"},
      {std::string("a\0b", 3), "a%00b"},
      {"\n\x7f\xff", "%0A%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(form_encode(c.in), c.out) << c.in;
}

TEST(UrlEncode, QueryKeepsThePairsInOrder) {
  EXPECT_EQ(form_query({}), "");
  EXPECT_EQ(form_query({{"query", ""}, {"limit", "24"}, {"a b", "c&d"}}), "query=&limit=24&a+b=c%26d");
}

TEST(UrlEncode, PathSegmentNeverLeavesItsSegment) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"AANobbMI", "AANobbMI"},
      {"fabric-api_2~", "fabric-api_2~"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"../x", "%2E%2E%2Fx"},
      {"a/b", "a%2Fb"},
      {"a\\b", "a%5Cb"},
      {"a?b#c", "a%3Fb%23c"},
      {"%2F", "%252F"},
      {"a b+", "a%20b%2B"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(path_segment(c.in), c.out) << c.in;
}

TEST(UrlEncode, IdSegmentKeepsWhatAPathMayHold) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"1.20.1", "1.20.1"},
      {"fabric-loader-0.16.5-1.21.1", "fabric-loader-0.16.5-1.21.1"},
      {"1.14 Pre-Release 5", "1.14%20Pre-Release%205"},
      {"a~!$&'()*+,;=@", "a~!$&'()*+,;=@"},
      {"20w14∞", "20w14%E2%88%9E"},
      {"a#b%c", "a%23b%25c"},
      {"a/b?c:d\\e", "a%2Fb%3Fc%3Ad%5Ce"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(id_segment(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace arvolet::net
