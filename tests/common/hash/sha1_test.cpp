#include "common/hash/sha1.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace arvolet {
namespace {

TEST(Sha1, FileMatchesBytesAcrossBlockBoundaries) {
  test::TempDir dir;
  // Sizes around the 64 KiB block: the last block short, exactly full, one byte over.
  for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 200000u}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 31 + 7);
    auto path = dir.write("f" + std::to_string(size), content);
    auto digest = sha1_file(path);
    ASSERT_TRUE(digest) << digest.error().message();
    EXPECT_EQ(*digest, sha1_hex(content)) << size;
  }
  EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, MissingFileGivesTheSystemsError) {
  test::TempDir dir;
  auto digest = sha1_file(dir / "absent");
  ASSERT_FALSE(digest);
  EXPECT_NE(digest.error().message().find("No such file"), std::string::npos) << digest.error().message();
}

TEST(Sha1, DigestsCompareWithoutLetterCase) {
  const std::string d = "a9993e364706816aba3e25717850c26c9cd0d89d";
  EXPECT_TRUE(same_digest(d, "A9993E364706816ABA3E25717850C26C9CD0D89D"));
  EXPECT_TRUE(same_digest(d, d));
  EXPECT_FALSE(same_digest(d, d.substr(1)));
  EXPECT_FALSE(same_digest(d, d + "0"));
  EXPECT_FALSE(same_digest(d, " " + d.substr(1)));
  EXPECT_FALSE(same_digest(d, "b" + d.substr(1)));
}

}  // namespace
}  // namespace arvolet
