#include "lib/updater/update_manifest.h"

#include <gtest/gtest.h>

namespace arvolet::updater {
namespace {

constexpr const char* kSource = "https://up.test/downloads/latest.json";

Result<std::optional<UpdateOffer>> read(const std::string& text) {
  return read_update_manifest(text, kSource, "0.2.1", "linux-x86_64");
}

std::string with_version(const std::string& version) {
  return R"({"version":")" + version +
         R"(","platforms":{"linux-x86_64":{"url":"https://up.test/a","signature":"sig"}}})";
}

TEST(UpdateManifest, OnlyANewerVersionIsAnUpdate) {
  const std::pair<const char*, bool> cases[] = {
      {"0.2.1", false}, {"0.2.0", false}, {"0.2.1-rc.1", false}, {"0.2.1+build.9", false}, {"0.1.99", false},
      {"0.2.2", true},  {"0.10.0", true}, {"0.2.2-rc.1", true},  {"1.0.0", true},
  };
  for (const auto& [version, newer] : cases) {
    auto offer = read(with_version(version));
    ASSERT_TRUE(offer) << version << ": " << error_chain(offer.error());
    EXPECT_EQ(offer->has_value(), newer) << version;
    if (*offer) {
      EXPECT_EQ((*offer)->version, version);
    }
  }
}

TEST(UpdateManifest, TakesOurPlatformEntryThenTheTopLevelPair) {
  auto ours = read(R"({"version":"0.3.0","notes":"Новое","pub_date":"2025-01-02T03:04:05Z",
      "url":"https://up.test/top","signature":"top-sig",
      "platforms":{"windows-x86_64":{"url":"https://up.test/win","signature":"w"},
                   "linux-x86_64":{"url":"https://up.test/linux","signature":"l"}}})");
  ASSERT_TRUE(ours && *ours) << (ours ? "none" : error_chain(ours.error()));
  EXPECT_EQ((*ours)->url, "https://up.test/linux");
  EXPECT_EQ((*ours)->signature, "l");
  EXPECT_EQ((*ours)->notes, "Новое");
  EXPECT_EQ((*ours)->pub_date, "2025-01-02T03:04:05Z");

  auto top = read(R"({"version":"0.3.0","url":"https://up.test/top","signature":"top-sig",
      "platforms":{"windows-x86_64":{"url":"https://up.test/win","signature":"w"}}})");
  ASSERT_TRUE(top && *top);
  EXPECT_EQ((*top)->url, "https://up.test/top");
  EXPECT_EQ((*top)->signature, "top-sig");
  EXPECT_FALSE((*top)->notes);
}

TEST(UpdateManifest, ANewerReleaseWithoutOurEntryIsAnError) {
  for (const char* text : {R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})",
                           R"({"version":"0.3.0","url":"https://up.test/top"})", R"({"version":"0.3.0"})"}) {
    auto offer = read(text);
    ASSERT_FALSE(offer) << text;
    EXPECT_EQ(error_chain(offer.error()), "в манифесте обновления нет сборки для linux-x86_64");
  }
}

TEST(UpdateManifest, MalformedManifestsAreErrors) {
  const std::string prefix = std::string("некорректный манифест обновления ") + kSource + ": ";
  const std::pair<const char*, const char*> cases[] = {
      {"<html>", "expected a value at line 1 column 1"},
      {R"({"platforms":{}})", "missing field `version`"},
      {R"({"version":22})", "invalid type"},
      {R"({"version":"v0.2.2"})", "«v0.2.2» не семантическая версия"},
      {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://x"}}})", "missing field `signature`"},
      {R"({"version":"0.3.0","platforms":[]})", "invalid type"},
      {R"({"version":"0.3.0","notes":5,"url":"https://x","signature":"s"})", "invalid type"},
      {R"({"version":"0.3.0","url":"http://up.test/a","signature":"s"})",
       "адрес сборки должен начинаться с https://: http://up.test/a"},
  };
  for (const auto& [text, reason] : cases) {
    auto offer = read(text);
    ASSERT_FALSE(offer) << text;
    std::string chain = error_chain(offer.error());
    EXPECT_TRUE(chain.starts_with(prefix)) << chain;
    EXPECT_NE(chain.find(reason), std::string::npos) << reason << " in " << chain;
  }
}

}  // namespace
}  // namespace arvolet::updater
