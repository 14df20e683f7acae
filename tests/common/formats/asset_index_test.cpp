#include "common/formats/asset_index.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace arvolet {
namespace {

TEST(AssetIndex, ReadsBothFolderForms) {
  auto legacy = parse_asset_index(test::fixture("formats/assets_legacy.json"));
  ASSERT_TRUE(legacy) << legacy.error().message();
  EXPECT_TRUE(legacy->is_virtual);
  EXPECT_FALSE(legacy->map_to_resources);
  ASSERT_EQ(legacy->objects.size(), 4u);
  EXPECT_EQ(legacy->objects.at("minecraft/sounds/ambient/cave/cave2.ogg"),
            (AssetObject{"ab52c3aa32b4bc2f4b2c7e2b8a1cb7bd8c28bdf9", 26005}));

  auto old = parse_asset_index(test::fixture("formats/assets_pre16.json"));
  ASSERT_TRUE(old) << old.error().message();
  EXPECT_FALSE(old->is_virtual);
  EXPECT_TRUE(old->map_to_resources);
  EXPECT_EQ(old->objects.at("READ_ME_I_AM_VERY_IMPORTANT.txt").size, 2411u);
}

TEST(AssetIndex, EdgeCasesOfTheRecordRules) {
  struct Case {
    const char* doc;
    const char* fault;  // nullptr: reads
  } cases[] = {
      {R"({"objects":{}})", nullptr},
      {R"({"objects":{},"virtual":false,"map_to_resources":false,"extra":{"x":[null]}} )" "\n", nullptr},
      {R"({"objects":{"a":{"hash":"","size":0,"extra":1}}})", nullptr},
      {R"({"virtual":true})", "missing field `objects`"},
      {R"({"objects":[]})", "invalid type: sequence"},
      {R"({"objects":{},"virtual":null})", "invalid type: null"},
      {R"({"objects":{},"map_to_resources":"true"})", "expected a boolean"},
      {R"({"objects":{"a":{"hash":"h","size":-1}}})", "-1"},
      {R"({"objects":{"a":{"hash":"h","size":1.5}}})", "1.5"},
      {R"({"objects":{"a":{"hash":"h","size":18446744073709551616}}})", "18446744073709551616"},
      {R"({"objects":{"a":{"hash":"h"}}})", "missing field `size`"},
      {R"({"objects":{"a":{"size":1}}})", "missing field `hash`"},
      {R"({"objects":{"a":{"hash":1,"size":1}}})", "invalid type: integer `1`"},
      {R"({"objects":{"a":{"hash":"h","size":1,"size":1}}})", "duplicate field `size`"},
      {R"({"objects":{"a":"h"}})", "struct AssetObject"},
      {R"({"objects":{},"objects":{}})", "duplicate field `objects`"},
      {R"({"objects":{}}])", "trailing characters"},
      {R"({"objects":{}}{})", "trailing characters"},
  };
  for (const Case& c : cases) {
    auto index = parse_asset_index(c.doc);
    if (c.fault == nullptr) {
      EXPECT_TRUE(index) << c.doc << ": " << index.error().message();
      continue;
    }
    ASSERT_FALSE(index) << c.doc;
    EXPECT_NE(index.error().message().find(c.fault), std::string::npos) << c.doc << ": " << index.error().message();
  }
}

TEST(AssetIndex, RepeatedNameKeepsTheLaterEntry) {
  auto index = parse_asset_index(
      R"({"objects":{"a/b.ogg":{"hash":"11","size":1},"c":{"hash":"33","size":3},"a/b.ogg":{"hash":"22","size":2},)"
      R"("b":{"hash":"44","size":4},"c":{"hash":"55","size":5}}})");
  ASSERT_TRUE(index) << index.error().message();
  EXPECT_EQ(index->objects, (std::map<std::string, AssetObject>{
                                {"a/b.ogg", {"22", 2}}, {"b", {"44", 4}}, {"c", {"55", 5}}}));
}

}  // namespace
}  // namespace arvolet
