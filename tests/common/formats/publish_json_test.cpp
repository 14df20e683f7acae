/*
 * Checks the JSON forms of a profile summary and of a manifest whose members are sorted by name,
 * and which members are left out when unset. A record is first read from text, then turned into a
 * json::Sorted value, whose member order is compared through keys and whose text is compared
 * directly. Reading does not depend on key order, so the sorted text is parsed again to show that
 * nothing was lost.
 */
#include "common/formats/publish_json.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace arvolet {
namespace {

// Lists the member names in the order the object yields them. Comparing this list with an expected
// vector catches a missing, an extra and a misplaced member alike.
std::vector<std::string> keys(const json::Sorted& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// Reads a summary that is expected to be good; after a failure it returns an empty one so that the
// test can carry on.
ProfileSummary summary_of(std::string_view doc) {
  auto s = json::parse_as<ProfileSummary>(doc);
  EXPECT_TRUE(s) << (s ? "" : s.error().message());
  return s ? *s : ProfileSummary{};
}

// The description, mods and optionals are written even when the input lacks them, as an empty
// string, 0 and an empty list. The background, recommendedRamMb and server appear only when they
// were given.
TEST(SummaryToJson, MembersSortedAndOnlyWhenSet) {
  ProfileSummary bare = summary_of(
      R"({"id":"lite","title":"Лёгкий","minecraft":"1.20.1","loader":"vanilla","manifest":"profiles/lite.json","sha1":"s"})");
  json::Sorted v = summary_to_json(bare);
  EXPECT_EQ(keys(v), (std::vector<std::string>{"description", "id", "loader", "manifest", "minecraft", "mods",
                                               "optionals", "sha1", "title"}));
  // Fixes the text as well as the names: no spaces, and the defaults spelled out.
  EXPECT_EQ(json::to_sorted_text(v),
            R"({"description":"","id":"lite","loader":"vanilla","manifest":"profiles/lite.json","minecraft":"1.20.1",)"
            R"("mods":0,"optionals":[],"sha1":"s","title":"Лёгкий"})");

  // Given in unsorted order, with name before id in the inner object, so that sorted output cannot
  // simply be the input order kept.
  ProfileSummary full = summary_of(
      R"({"id":"main","title":"Основной","description":"d","minecraft":"1.20.1","loader":"fabric","manifest":"m",
          "sha1":"s","server":"play.example.invalid","recommendedRamMb":0,"mods":3,
          "optionals":[{"name":"Шейдеры","id":"shaders"}],"background":"bg.png"})");
  v = summary_to_json(full);
  EXPECT_EQ(keys(v), (std::vector<std::string>{"background", "description", "id", "loader", "manifest", "minecraft",
                                               "mods", "optionals", "recommendedRamMb", "server", "sha1", "title"}));
  // A recommended amount of 0 was given, so it counts as set and is written; presence decides, not
  // whether the number is zero.
  EXPECT_EQ(v["recommendedRamMb"], 0u);
  // The inner record is sorted too, and the default and description that the input left out are
  // filled in.
  EXPECT_EQ(json::to_sorted_text(v["optionals"]),
            R"([{"default":false,"description":"","id":"shaders","name":"Шейдеры"}])");
  EXPECT_EQ(summary_of(json::to_sorted_text(v)), full);
}

TEST(ManifestToJson, MembersSortedAtEveryLevel) {
  auto m = parse_profile_manifest(test::fixture("formats/profile_main.json"));
  // The record is dereferenced below, so a failed parse has to end the test here.
  ASSERT_TRUE(m) << m.error().message();
  json::Sorted v = manifest_to_json(*m);
  EXPECT_EQ(keys(v), (std::vector<std::string>{"arguments", "assetIndex", "client", "extraLibraries", "files",
                                               "format", "id", "java", "jvmArgs", "libraries", "loader", "mainClass",
                                               "minecraft", "optionals", "server", "strict", "title", "versionId"}));
  // This file entry has both once and optional set. Entry 0, checked next, has neither and shows
  // just the remaining four members.
  EXPECT_EQ(keys(v["files"][2]), (std::vector<std::string>{"once", "optional", "path", "sha1", "size", "url"}));
  EXPECT_EQ(keys(v["files"][0]), (std::vector<std::string>{"path", "sha1", "size", "url"}));
  // Parts a library does not have are left out: this one has no natives or rules, and the next has
  // no artifact.
  EXPECT_EQ(keys(v["libraries"][0]), (std::vector<std::string>{"artifact", "name"}));
  EXPECT_EQ(keys(v["libraries"][1]), (std::vector<std::string>{"extractExclude", "name", "natives", "rules"}));
  EXPECT_EQ(keys(v["libraries"][1]["natives"]), (std::vector<std::string>{"linux", "windows"}));
  // The empty features object stays because the rule holds one. The doubled backslash is JSON
  // escaping; the pattern itself is ^10\. with one backslash.
  EXPECT_EQ(json::to_sorted_text(v["libraries"][2]["rules"]),
            R"([{"action":"allow","features":{},"os":{"arch":"x86_64","name":"windows","version":"^10\\."}}])");
  // An empty os object is kept as well, and this rule has no features key since none was given.
  EXPECT_EQ(json::to_sorted_text(v["arguments"]["jvm"][0]), R"({"rules":[{"action":"allow","os":{}}],"value":"-Xss1M"})");
  // An argument with an empty rule list keeps its object form and is not shortened to a plain
  // string, so reading it back gives the same kind of argument.
  EXPECT_EQ(json::to_sorted_text(v["arguments"]["game"][3]), R"({"rules":[],"value":"--always"})");
  // This is 2^64 - 1, which must pass through the JSON value as an unsigned integer without
  // rounding.
  EXPECT_EQ(v["files"][2]["size"], 18446744073709551615u);
  // Written out compact and read back, it is the same record.
  auto back = parse_profile_manifest(json::to_sorted_text(v));
  ASSERT_TRUE(back) << back.error().message();
  // Compares whole records, so a member lost or altered at a depth not looked at above would show
  // here.
  EXPECT_EQ(*back, *m);
}

// The server is given as null and vanishes from the output, whereas totalSize is absent from the
// input and is written as null. The two unset values are treated differently on purpose of the
// format, so a change to one must not carry over to the other.
TEST(ManifestToJson, EmptyListsStayAndAbsentServerGoes) {
  auto m = parse_profile_manifest(
      R"({"format":1,"id":"lite","title":"t","minecraft":"1","loader":"Vanilla","versionId":"1","mainClass":"M",
          "java":{"component":"c","major":8},"assetIndex":{"id":"5","sha1":"a","size":1,"url":"u"},
          "client":{"sha1":"c","size":2,"url":"client.jar"},"libraries":[],"arguments":{},"files":[],"server":null})");
  ASSERT_TRUE(m) << m.error().message();
  // The empty arguments object is written with both of its lists, and the four optional lists
  // appear as empty ones.
  EXPECT_EQ(json::to_sorted_text(manifest_to_json(*m)),
            R"({"arguments":{"game":[],"jvm":[]},"assetIndex":{"id":"5","sha1":"a","size":1,"totalSize":null,"url":"u"},)"
            R"("client":{"sha1":"c","size":2,"url":"client.jar"},"extraLibraries":[],"files":[],"format":1,"id":"lite",)"
            R"("java":{"component":"c","major":8},"jvmArgs":[],"libraries":[],"loader":"Vanilla","mainClass":"M",)"
            R"("minecraft":"1","optionals":[],"strict":[],"title":"t","versionId":"1"})");
}

}  // namespace
}  // namespace arvolet
