/*
 * Checks how version documents and the list of versions are read into records. Two fixtures cover
 * a modern and an old document, and short inline texts cover a loader's document, absent and null
 * keys, and faults. Good documents go through read_version, which reports a failure and carries on
 * with an empty record; the fault tables call the parsers directly to look at the message. Where
 * possible whole records are compared, so an unexpected value in a field not named by the test
 * shows up too.
 */
#include "common/formats/version.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace arvolet {
namespace {

// The record expected when a document gives nothing beyond its id; all other fields keep their
// defaults.
VersionJson only_id(std::string id) {
  VersionJson v;
  v.id = std::move(id);
  return v;
}

// Fails the test but still returns a record when parsing fails. Fields that may be absent
// therefore need their own check before they are dereferenced.
VersionJson read_version(std::string_view text) {
  auto v = parse_version_json(text);
  EXPECT_TRUE(v) << (v ? "" : v.error().message());
  return v ? *v : VersionJson{};
}

TEST(VersionJson, ReadsAModernDocument) {
  VersionJson v = read_version(test::fixture("formats/version_modern.json"));
  EXPECT_EQ(v.id, "1.20.1");
  EXPECT_EQ(v.type, "release");
  EXPECT_EQ(v.mainClass, "net.minecraft.client.main.Main");
  EXPECT_FALSE(v.inheritsFrom);
  EXPECT_FALSE(v.minecraftArguments);
  // Ends the test if the arguments are absent, as the lines below reach into them.
  ASSERT_TRUE(v.arguments);
  ASSERT_EQ(v.arguments->game.size(), 17u);
  // std::get throws std::bad_variant_access if the entry is a plain string, so this line also
  // checks that it is a conditional argument.
  const auto& resolution = std::get<Argument::Conditional>(v.arguments->game[15].value);
  EXPECT_EQ(resolution.rules[0].features, (Features{{"has_custom_resolution", true}}));
  // The value of a conditional argument is itself either one string or a list of strings; here it
  // is a list of four.
  EXPECT_EQ(std::get<std::vector<std::string>>(resolution.value.value).size(), 4u);
  ASSERT_EQ(v.arguments->jvm.size(), 7u);
  const auto& win10 = std::get<Argument::Conditional>(v.arguments->jvm[2].value);
  // The rule gives no arch, which stays absent instead of becoming an empty string. The pattern
  // holds one backslash.
  EXPECT_EQ(win10.rules[0].os, (OsRule{"windows", std::nullopt, "^10\\."}));
  // An argument without conditions is held as a plain string, with its placeholder left unreplaced
  // by the reader.
  EXPECT_EQ(std::get<std::string>(v.arguments->jvm[6].value), "${classpath}");
  ASSERT_TRUE(v.assetIndex);
  // The fields are in the order id, sha1, size, totalSize, url.
  EXPECT_EQ(*v.assetIndex, (AssetIndexRef{"5", "9d58fdd2538c6877fb5c5c558ebc60ee0b6d0e84", 410283, 622607127,
                                          "https://piston-meta.mojang.com/v1/packages/"
                                          "9d58fdd2538c6877fb5c5c558ebc60ee0b6d0e84/5.json"}));
  ASSERT_TRUE(v.downloads);
  EXPECT_EQ(v.downloads->size(), 3u);
  EXPECT_EQ(v.downloads->at("client").size, 23028853u);
  // The path is optional in a download: the client has none, while the library artifact checked at
  // the end has one.
  EXPECT_FALSE(v.downloads->at("client").path);
  // Comparing an optional with a plain value is false when the optional is empty, so this checks
  // presence and content together.
  EXPECT_EQ(v.javaVersion, (JavaVersion{"java-runtime-gamma", 17}));
  ASSERT_EQ(v.libraries.size(), 6u);
  // Rules that are not given stay absent and are not turned into an empty list.
  EXPECT_FALSE(v.libraries[0].rules);
  ASSERT_TRUE(v.libraries[4].rules);
  // This rule limits the architecture and leaves the version pattern absent, the reverse of the
  // argument rule above.
  EXPECT_EQ((*v.libraries[4].rules)[0].os, (OsRule{"windows", "x86", std::nullopt}));
  EXPECT_EQ(v.libraries[2].downloads->artifact->path, "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar");
}

TEST(VersionJson, ReadsAnOldDocumentWithNatives) {
  VersionJson v = read_version(test::fixture("formats/version_legacy.json"));
  EXPECT_EQ(v.id, "1.12.2");
  // The old form has one string of game arguments in place of the lists, so exactly one of the two
  // fields is set here.
  EXPECT_FALSE(v.arguments);
  ASSERT_TRUE(v.minecraftArguments);
  EXPECT_TRUE(v.minecraftArguments->starts_with("--username ${auth_player_name} --version"));
  EXPECT_EQ(v.javaVersion, (JavaVersion{"jre-legacy", 8}));
  ASSERT_EQ(v.libraries.size(), 3u);
  const VersionLibrary& lwjgl = v.libraries[2];
  // Maps a system name to the name of a classifier; the value natives-windows is the key looked up
  // among the classifiers below.
  EXPECT_EQ(lwjgl.natives, (std::map<std::string, std::string>{
                               {"linux", "natives-linux"}, {"osx", "natives-osx"}, {"windows", "natives-windows"}}));
  EXPECT_EQ(lwjgl.extract, Extract{{"META-INF/"}});
  ASSERT_TRUE(lwjgl.rules);
  ASSERT_EQ(lwjgl.rules->size(), 2u);
  // The order of the rules is kept from the document, which matters because later rules override
  // earlier ones.
  EXPECT_EQ((*lwjgl.rules)[1].action, RuleAction::disallow);
  ASSERT_TRUE(lwjgl.downloads && lwjgl.downloads->classifiers);
  // Three systems are listed in natives but there are two classifiers: the reader does not demand
  // a download for each of them.
  EXPECT_EQ(lwjgl.downloads->classifiers->size(), 2u);
  EXPECT_EQ(lwjgl.downloads->classifiers->at("natives-windows").size, 613748u);
}

// A loader's document builds on another version and leaves out much of what a full one has. Its
// library gives address, hash and size directly in its own record instead of under downloads.
TEST(VersionJson, ReadsALoadersDocument) {
  VersionJson v = read_version(R"({"id":"fabric-loader-0.14.21-1.20.1","inheritsFrom":"1.20.1",
    "mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient","arguments":{"game":[],"jvm":["-DFabricMcEmu= net.minecraft.client.main.Main "]},
    "libraries":[{"name":"net.fabricmc:fabric-loader:0.14.21","url":"https://maven.fabricmc.net/",
                  "sha1":"","size":1339218}]})");
  EXPECT_EQ(v.inheritsFrom, "1.20.1");
  // The reader does not fill in values from the version named by inheritsFrom; what this document
  // lacks stays absent.
  EXPECT_FALSE(v.assetIndex);
  ASSERT_EQ(v.libraries.size(), 1u);
  EXPECT_EQ(v.libraries[0].url, "https://maven.fabricmc.net/");
  EXPECT_EQ(v.libraries[0].sha1, "");  // no value is checked beyond its type
  EXPECT_EQ(v.libraries[0].size, 1339218u);
  // The address given on the library itself is not converted into a downloads record.
  EXPECT_FALSE(v.libraries[0].downloads);
}

// For the optional keys listed here null means the same as absent. A key the record does not know
// is skipped without a look at its value or at repeats: assets comes twice, once as a string and
// once as a list, and raises no error.
TEST(VersionJson, AbsentAndNullKeys) {
  EXPECT_EQ(read_version(R"({"id":"x"})"), only_id("x"));
  EXPECT_EQ(read_version(R"({"id":"x","assetIndex":null,"javaVersion":null,"downloads":null,"arguments":null,
                             "inheritsFrom":null,"type":null,"mainClass":null,"minecraftArguments":null})"),
            only_id("x"));
  // The four white space characters of JSON are accepted before and after the document.
  EXPECT_EQ(read_version(" \r\n\t{\"id\":\"x\"} \r\n\t"), only_id("x"));
  VersionJson lib = read_version(R"({"id":"x","libraries":[{"name":"a:b:1","downloads":null,"url":null,"sha1":null,
      "size":null,"natives":null,"extract":null,"rules":null}]})");
  // Guards the index below.
  ASSERT_EQ(lib.libraries.size(), 1u);
  // Built with a name alone, so the comparison proves that each null key left its field at the
  // default.
  VersionLibrary named;
  named.name = "a:b:1";
  EXPECT_EQ(lib.libraries[0], named);
  // Keys the records do not list are skipped, whatever they hold.
  EXPECT_EQ(read_version(R"({"assets":"5","id":"x","logging":{"id":null},"assets":[1,2]})"), only_id("x"));
  // A map keeps the later of repeated names.
  VersionJson twice = read_version(R"({"id":"x","downloads":{"client":{"url":"a"},"client":{"url":"b"}}})");
  ASSERT_TRUE(twice.downloads);
  EXPECT_EQ(twice.downloads->size(), 1u);
  // The client entry is given first with "a" and then with "b"; one entry remains and it holds the
  // later address.
  EXPECT_EQ(twice.downloads->at("client").url, "b");
  // A download without an address has an empty one.
  VersionJson bare = read_version(R"({"id":"x","downloads":{"client":{"sha1":"s"}}})");
  // Expected to equal the parsed download in all fields: just the hash is set, and the address is
  // an empty string.
  Download sha1_only;
  sha1_only.sha1 = "s";
  EXPECT_EQ(bare.downloads->at("client"), sha1_only);
}

// A null is refused where a value is needed: for id, libraries, a download's url and the exclude
// list. Numbers must be written as integers, so 1.5e3 is refused although it equals 1500. Words
// are case-sensitive, as "Allow" shows, and a byte-order mark at the start is an error and is not
// skipped. A repeated known key is an error even when both values are equal.
TEST(VersionJson, ReadingErrorsNameTheFault) {
  struct Case {
    const char* doc;
    // For a value of the wrong kind this is the name of the record that was expected at that
    // place.
    const char* fault;  // a part of the expected message
  } cases[] = {
      {R"({})", "missing field `id`"},
      {R"({"id":null})", "invalid type: null"},
      {R"([])", "struct VersionJson"},
      {R"({"id":"x","libraries":null})", "invalid type: null"},
      {R"({"id":"x","mainClass":"a","mainClass":"a"})", "duplicate field `mainClass`"},
      {R"({"id":"x","downloads":{"client":{"url":null}}})", "invalid type: null"},
      {R"({"id":"x","downloads":{"client":7}})", "struct Download"},
      {R"({"id":"x","downloads":[]})", "invalid type: sequence"},
      {R"({"id":"x","assetIndex":{"id":"5","sha1":"s","url":"u"}})", "missing field `size`"},
      {R"({"id":"x","assetIndex":{"id":"5","sha1":"s","size":1.5e3,"url":"u"}})", "1.5e3"},
      {R"({"id":"x","assetIndex":"5"})", "struct AssetIndexRef"},
      {R"({"id":"x","javaVersion":{"component":"c","majorVersion":17.0}})", "17.0"},
      {R"({"id":"x","javaVersion":{"component":"c","majorVersion":4294967296}})", "4294967296"},
      {R"({"id":"x","javaVersion":{"majorVersion":8}})", "missing field `component`"},
      {R"({"id":"x","javaVersion":true})", "struct JavaVersion"},
      {R"({"id":"x","libraries":[{"name":"a","size":-1}]})", "-1"},
      {R"({"id":"x","libraries":[{"url":"u"}]})", "missing field `name`"},
      {R"({"id":"x","libraries":["a:b:1"]})", "struct VersionLibrary"},
      {R"({"id":"x","libraries":[{"name":"a","downloads":[]}]})", "struct LibraryDownloads"},
      {R"({"id":"x","libraries":[{"name":"a","natives":{"linux":1}}]})", "invalid type: integer `1`"},
      {R"({"id":"x","libraries":[{"name":"a","extract":{"exclude":null}}]})", "invalid type: null"},
      {R"({"id":"x","libraries":[{"name":"a","rules":[{"action":"Allow"}]}]})", "expected one of `allow`, `disallow`"},
      {R"({"id":"x","arguments":{"game":[1]}})", "matches none of the forms of Argument"},
      {R"({"id":"x"} {"id":"y"})", "trailing characters"},
      {R"({"id":"x"}x)", "trailing characters"},
      {R"({"id":"x")", "at line 1 column"},
      {"\xEF\xBB\xBF{\"id\":\"x\"}", "byte-order mark"},
  };
  for (const Case& c : cases) {
    auto v = parse_version_json(c.doc);
    // The error can be read only after a failed parse, so a document that is wrongly accepted ends
    // the test.
    ASSERT_FALSE(v) << c.doc;
    EXPECT_NE(v.error().message().find(c.fault), std::string::npos) << c.doc << ": " << v.error().message();
    // Faults found inside nested records must carry a position too, not just syntax errors.
    EXPECT_NE(v.error().message().find(" at line "), std::string::npos) << v.error().message();
    EXPECT_EQ(v.error().links().size(), 1u);  // no context of its own
  }
  // 4294967295 is 2^32 - 1, the largest value the field takes. Together with the refused
  // 4294967296 in the table it pins the limit from both sides.
  auto max = parse_version_json(R"({"id":"x","javaVersion":{"component":"c","majorVersion":4294967295}})");
  ASSERT_TRUE(max) << max.error().message();
  EXPECT_EQ(max->javaVersion->majorVersion, 4294967295u);
}

// Keys such as latest and time are passed over. The type may be left out and is then an empty
// string, but a null type is refused. An empty sha1 is accepted, while a missing one is an error.
TEST(VersionManifest, ReadsTheVersionList) {
  auto list = parse_version_manifest(R"({"latest":{"release":"1.20.1","snapshot":"23w31a"},"versions":[
    {"id":"23w31a","type":"snapshot","url":"https://example.invalid/23w31a.json","sha1":"aa","time":"x"},
    {"id":"1.20.1","type":"release","url":"https://example.invalid/1.20.1.json","sha1":"bb"},
    {"id":"rd-132211","url":"u","sha1":""}]})");
  ASSERT_TRUE(list) << list.error().message();
  // The entries are picked by index below, so the count has to be right first.
  ASSERT_EQ(list->versions.size(), 3u);
  // The fields are in the order id, type, url, sha1, and entries keep their order from the
  // document.
  EXPECT_EQ(list->versions[1], (VersionManifestEntry{"1.20.1", "release", "https://example.invalid/1.20.1.json", "bb"}));
  EXPECT_EQ(list->versions[2].type, "");

  struct Case {
    const char* doc;
    // In the row for sha1 the first entry is complete and the second lacks the key, which shows
    // that checking goes on past the first entry.
    const char* fault;
  } cases[] = {
      {R"({"latest":{}})", "missing field `versions`"},
      {R"({"versions":[{"id":"a","url":"u","sha1":"s"},{"id":"b","url":"u"}]})", "missing field `sha1`"},
      {R"({"versions":[{"id":"a","type":null,"url":"u","sha1":"s"}]})", "invalid type: null"},
      {R"({"versions":[["a"]]})", "struct VersionManifestEntry"},
      {R"("versions")", "struct VersionManifest"},
  };
  for (const Case& c : cases) {
    auto bad = parse_version_manifest(c.doc);
    // Stops at a wrongly accepted document, as there would be no message to search.
    ASSERT_FALSE(bad) << c.doc;
    EXPECT_NE(bad.error().message().find(c.fault), std::string::npos) << bad.error().message();
  }
}

}  // namespace
}  // namespace arvolet
