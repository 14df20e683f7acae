#include "common/ids.h"

#include <gtest/gtest.h>

#include <string_view>

namespace arvolet {
namespace {

TEST(Ids, ValidateIdTable) {
  struct Case {
    const char* id;
    bool ok;
  };
  const Case cases[] = {
      {"survival", true}, {"Pack_1.20.1+fabric-2", true}, {"...", true}, {"-", true},
      {"a.b.c", true},    {"", false},                  {".", false},   {"..", false},
      {"my pack", false}, {"a/b", false},               {"a\\b", false}, {"c:", false},
      {"сборка", false},  {"tab\there", false},         {"nul\x01", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_id(c.id), c.ok) << '"' << c.id << '"';
}

TEST(Ids, ValidateVersionIdTable) {
  struct Case {
    std::string_view id;
    bool ok;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      // What vendors publish.
      {"1.20.1", true},
      {"1.14 Pre-Release 5", true},
      {"3D Shareware v1.34", true},
      {"fabric-loader-0.16.5-1.21.1", true},
      {"1.20.1-forge-47.2.0", true},
      {"ВПИШИ_СЮДА_ID_ВЕРСИИ_ИЗ_packer_install", true},
      {"a+b(1)[2]{3}'#%&!", true},
      // What cannot be one folder on both systems.
      {"", false},
      {".", false},
      {"..", false},
      {"...", false},
      {"1.20 ", false},
      {"1.20.", false},
      {" 1.20", true},
      {"../1.20", false},
      {"a/b", false},
      {"a\\b", false},
      {"c:", false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"a\0b"sv, false},
      {"tab\there", false},
      {"del\x7f", false},
      // ";" splits a Windows class path: "-cp …\\a;b\\a;b.jar" would be three entries.
      {"a;b", false},
      // Names Windows keeps for its devices, in any case, with an extension too.
      {"CON", false},
      {"nul", false},
      {"Aux", false},
      {"prn.json", false},
      {"nul.tar.gz", false},
      {"com1", false},
      {"LPT9", false},
      {"com\u00b9", false},
      {"nul .json", false},
      {"con-1.20", true},
      {"com10", true},
      {"com0", true},
      {"lpt", true},
      {"nullable", true},
      {"1.20.1-con", true},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_version_id(c.id), c.ok) << '"' << c.id << '"';
}

TEST(Ids, Sha1HexNeedsFortyHexDigits) {
  EXPECT_TRUE(is_sha1_hex("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
  EXPECT_TRUE(is_sha1_hex("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"));
  EXPECT_FALSE(is_sha1_hex("da39a3ee5e6b4b0d3255bfef95601890afd8070"));
  EXPECT_FALSE(is_sha1_hex("../a3ee5e6b4b0d3255bfef95601890afd8070900"));
  EXPECT_FALSE(is_sha1_hex("da39a3ee5e6b4b0d3255bfef95601890afd807090"));
}

}  // namespace
}  // namespace arvolet
