/*
 * Checks that profile manifest text and the record made from it convert into each other without
 * loss, and that faulty text is refused with a message that names the fault. Most cases start from
 * one minimal document in which minimal_with swaps a single piece, so a failure points at that
 * piece. Documents meant to be accepted go through read_manifest, are written out by one of the
 * writers and read again. The error cases call the parser directly, because they need its error
 * object.
 */
#include "common/formats/profile_manifest.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace arvolet {
namespace {

// Only what a manifest must hold; the optional lists and `server` absent.
constexpr std::string_view kMinimal =
    R"({"format":1,"id":"lite","title":"Лёгкий","minecraft":"1.20.1","loader":"Vanilla","versionId":"1.20.1",)"
    R"("mainClass":"net.minecraft.client.main.Main","java":{"component":"java-runtime-gamma","major":17},)"
    R"("assetIndex":{"id":"5","sha1":"a","size":1,"url":"u"},"client":{"sha1":"c","size":2,"url":"client.jar"},)"
    R"("libraries":[],"arguments":{},"files":[]})";

// kMinimal with its first `from` replaced by `to`.
std::string minimal_with(std::string_view from, std::string_view to) {
  // Works on a copy, since the minimal document is a constant view shared by the cases.
  std::string doc(kMinimal);
  // The first match is the one replaced: "size":1 therefore lands in assetIndex, and "size":2 is
  // needed to reach client.
  std::size_t at = doc.find(from);
  // A text that is not found would leave the document unchanged and the case would test nothing,
  // so it is reported. EXPECT is used because the ASSERT macros cannot be used in a function that
  // returns a value.
  EXPECT_NE(at, std::string::npos) << from;
  // replace throws std::out_of_range when given npos, so the call is skipped after a failed
  // search.
  if (at != std::string::npos) doc.replace(at, from.size(), to);
  return doc;
}

// Reads a document that is expected to be good. On failure the test is marked failed and an empty
// record is returned, so the caller's later comparisons still run instead of touching a missing
// value.
ProfileManifest read_manifest(std::string_view text) {
  auto m = parse_profile_manifest(text);
  // The message is asked for only when parsing failed; a successful result has no error to show.
  EXPECT_TRUE(m) << (m ? "" : m.error().message());
  return m ? *m : ProfileManifest{};
}

// The fixture has to be in the writer's own layout, with the same key order, indentation and
// spelled-out defaults, since the comparison is on raw bytes.
TEST(ProfileManifest, FileFormRoundTripsByteForByte) {
  const std::string bytes = test::fixture("formats/profile_main.json");
  ASSERT_FALSE(bytes.empty());
  ProfileManifest m = read_manifest(bytes);
  EXPECT_EQ(write_profile_manifest(m), bytes);
  // Reading the written text again shows that the record itself survives, apart from how it is
  // laid out.
  EXPECT_EQ(read_manifest(write_profile_manifest(m)), m);

  EXPECT_EQ(m.title, "Основной «Бракмур»");
  EXPECT_EQ(m.assetIndex.totalSize, 622607127u);
  // Stops the test before the indexing below, because operator[] past the end of a vector is
  // undefined behaviour.
  ASSERT_EQ(m.libraries.size(), 3u);
  EXPECT_EQ(m.libraries[1].natives.size(), 2u);
  EXPECT_EQ(m.libraries[1].extractExclude, std::vector<std::string>{"META-INF/"});
  // A feature map that is present but empty is kept as an empty map; an absent one would not
  // compare equal to it.
  EXPECT_EQ(m.libraries[2].rules[0].features, Features{});
  ASSERT_EQ(m.files.size(), 3u);
  // The value is 2^64 - 1, the largest 64-bit unsigned number. A reader that went through a double
  // would round it, so this shows that sizes stay integers all the way.
  EXPECT_EQ(m.files[2].size, 18446744073709551615u);
  EXPECT_EQ(m.files[2].optional, "shaders");
  EXPECT_TRUE(m.files[1].once);
  EXPECT_EQ(m.server, "play.example.invalid:25565");
}

// Lists left out of the input come back as empty lists in the output, and the empty arguments
// object gains both of its lists. An absent totalSize is written as null, while an absent server
// leaves no key at all.
TEST(ProfileManifest, DefaultsAreWrittenBackInFull) {
  ProfileManifest m = read_manifest(kMinimal);
  EXPECT_TRUE(m.extraLibraries.empty() && m.strict.empty() && m.optionals.empty() && m.jvmArgs.empty());
  EXPECT_FALSE(m.server);
  EXPECT_FALSE(m.assetIndex.totalSize);
  // The text ends at the closing brace with no newline after it, and Cyrillic letters are written
  // as they are, not as escapes.
  EXPECT_EQ(write_profile_manifest(m), R"({
  "format": 1,
  "id": "lite",
  "title": "Лёгкий",
  "minecraft": "1.20.1",
  "loader": "Vanilla",
  "versionId": "1.20.1",
  "mainClass": "net.minecraft.client.main.Main",
  "java": {
    "component": "java-runtime-gamma",
    "major": 17
  },
  "assetIndex": {
    "id": "5",
    "sha1": "a",
    "size": 1,
    "totalSize": null,
    "url": "u"
  },
  "client": {
    "sha1": "c",
    "size": 2,
    "url": "client.jar"
  },
  "libraries": [],
  "extraLibraries": [],
  "arguments": {
    "game": [],
    "jvm": []
  },
  "files": [],
  "strict": [],
  "optionals": [],
  "jvmArgs": []
})");
}

// Null counts as absent for server, optional and artifact, and these keys are then not written;
// once is dropped when false. An empty server string counts as set and is kept. In the natives row
// windows is given twice, with sizes 1 and 2: size 2 is written back, after linux because of name
// order.
TEST(ProfileManifest, OptionalPartsAreWrittenOnlyWhenSet) {
  struct Case {
    // Must occur in the minimal document, or minimal_with fails the case.
    const char* from;
    const char* to;
    // Searched for as a substring, so closing brackets matter: "jvmArgs":[]} with its final brace
    // proves that no server key follows.
    const char* back;  // the compact form of the changed part, as written back
  } cases[] = {
      {R"("files":[])", R"("server":null,"files":[])", R"("jvmArgs":[]})"},
      {R"("files":[])", R"("files":[],"server":"")", R"("jvmArgs":[],"server":""})"},
      {R"("files":[])", R"("files":[{"path":"a","sha1":"s","size":0,"url":"u","once":false,"optional":null}])",
       R"("files":[{"path":"a","sha1":"s","size":0,"url":"u"}])"},
      {R"("files":[])", R"("files":[{"optional":"g","once":true,"url":"u","size":4294967296,"sha1":"s","path":"a"}])",
       R"("files":[{"path":"a","sha1":"s","size":4294967296,"url":"u","once":true,"optional":"g"}])"},
      {R"("libraries":[])", R"("libraries":[{"name":"a:b:1"},{"name":"c:d:2","artifact":null}])",
       R"("libraries":[{"name":"a:b:1"},{"name":"c:d:2"}])"},
      // natives: the later of a repeated name wins; written in name order.
      {R"("libraries":[])",
       R"("libraries":[{"name":"n","natives":{"windows":{"path":"1","sha1":"","size":1,"url":""},)"
       R"("linux":{"path":"l","sha1":"","size":3,"url":""},"windows":{"path":"2","sha1":"","size":2,"url":""}}}])",
       R"("libraries":[{"name":"n","natives":{"linux":{"path":"l","sha1":"","size":3,"url":""},)"
       R"("windows":{"path":"2","sha1":"","size":2,"url":""}}}])"},
      {R"("libraries":[])", R"("libraries":[{"rules":[],"extractExclude":[],"natives":{},"name":"n"}])",
       R"("libraries":[{"name":"n"}])"},
      // Keys of no record are dropped at every level.
      {R"("files":[])", R"("files":[{"path":"a","sha1":"s","size":0,"url":"u","mode":"0644"}],"comment":{"x":1})",
       R"("files":[{"path":"a","sha1":"s","size":0,"url":"u"}])"},
      // A group or path that nothing else names is no reading error.
      {R"("files":[])", R"("extraLibraries":[{"path":"a/b.jar","sha1":"s","size":1,"url":"u"}],"files":[{"path":"a","sha1":"s","size":0,"url":"u","optional":"nowhere"}])",
       R"("files":[{"path":"a","sha1":"s","size":0,"url":"u","optional":"nowhere"}])"},
  };
  for (const Case& c : cases) {
    std::string doc = minimal_with(c.from, c.to);
    ProfileManifest m = read_manifest(doc);
    // The compact form has no spaces or line breaks, which lets the expected pieces be written on
    // one line.
    std::string text = json::to_compact_text(to_json(m));
    EXPECT_NE(text.find(c.back), std::string::npos) << c.to << "\n" << text;
    // Whatever was left out of the text must be what reading fills in by default, otherwise the
    // two records would differ.
    EXPECT_EQ(read_manifest(text), m);
  }
  // The reader takes a format number other than 1 and hands it on, so a caller that cares about
  // the number has to look at it.
  EXPECT_EQ(read_manifest(minimal_with(R"("format":1)", R"("format":2)")).format, 2u);
}

// Integers must be spelled as integers: 1.0 and 1e0 are refused although they equal 1. The range
// rows use the first value that does not fit, 4294967296 = 2^32 for u32 and 18446744073709551616 =
// 2^64 for u64. Lists that may be left out still refuse null, unlike server. Replacing "format":1,
// by 7 puts a number where a key belongs, which makes a plain syntax error.
TEST(ProfileManifest, ReadingErrorsNameTheFault) {
  struct Case {
    const char* from;
    const char* to;
    // Kept to a fragment so that the position and the rest of the wording may differ from row to
    // row.
    const char* fault;  // a part of the expected message
  } cases[] = {
      {R"("format":1)", R"("format":-1)", "-1"},
      {R"("format":1)", R"("format":1.0)", "1.0"},
      {R"("format":1)", R"("format":1e0)", "expected u32"},
      {R"("format":1)", R"("format":"1")", "expected u32"},
      {R"("format":1)", R"("format":4294967296)", "4294967296"},
      {R"("major":17)", R"("major":-1)", "-1"},
      {R"("major":17)", R"("major":1e0)", "expected u32"},
      {R"("major":17)", R"("major":4294967296)", "4294967296"},
      {R"("size":1)", R"("size":-1)", "-1"},
      {R"("size":1)", R"("size":1.0)", "1.0"},
      {R"("size":1)", R"("size":"1")", "expected u64"},
      {R"("size":2)", R"("size":18446744073709551616)", "18446744073709551616"},
      {R"("files":[])", R"("files":[],"extraLibraries":null)", "invalid type: null"},
      {R"("files":[])", R"("files":[],"strict":null)", "invalid type: null"},
      {R"("files":[])", R"("files":[],"optionals":null)", "invalid type: null"},
      {R"("files":[])", R"("files":[],"jvmArgs":null)", "invalid type: null"},
      {R"("files":[])", R"("files":[{"path":"a","sha1":"s","size":0,"url":"u","once":null}])", "invalid type: null"},
      {R"("files":[])", R"("files":[],"optionals":[{"id":"g","name":"G","description":null}])", "invalid type: null"},
      {R"("files":[])", R"("files":[],"optionals":[{"id":"g","name":"G","default":null}])", "invalid type: null"},
      {R"("files":[])", R"("files":[],"files":[])", "duplicate field `files`"},
      {R"("id":"lite",)", "", "missing field `id`"},
      {R"("arguments":{},)", "", "missing field `arguments`"},
      {R"("libraries":[])", R"("libraries":[{"name":"n","natives":[]}])", "invalid type: sequence"},
      {R"("libraries":[])", R"("libraries":[{"name":"n","rules":null}])", "invalid type: null"},
      {R"("libraries":[])", R"("libraries":[{"name":"n","extractExclude":null}])", "invalid type: null"},
      {R"("libraries":[])", R"("libraries":[{"name":"n","rules":[{"action":"deny"}]}])", R"(string "deny")"},
      {R"("libraries":[])", R"("libraries":[{"artifact":null}])", "missing field `name`"},
      {R"("libraries":[])", R"("libraries":[{"name":"n","artifact":{"path":"p","sha1":"s","size":1}}])",
       "missing field `url`"},
      {R"("libraries":[])", R"("libraries":[[]])", "struct Library"},
      {R"("files":[])", R"("files":["a"])", "struct GameFile"},
      {R"("java":{"component":"java-runtime-gamma","major":17})", R"("java":"17")", "struct JavaSpec"},
      {R"("client":{"sha1":"c","size":2,"url":"client.jar"})", R"("client":null)", "struct FileRef"},
      {R"("files":[])", R"("files":[],"extraLibraries":[{}])", "missing field `path`"},
      {R"("files":[])", R"("files":[],"extraLibraries":[1])", "struct PathedFile"},
      {R"("arguments":{})", R"("arguments":{"jvm":[false]})", "matches none of the forms of Argument"},
      {R"("files":[]})", R"("files":[]} {})", "trailing characters"},
      {R"("format":1,)", R"(7)", "at line 1 column"},
  };
  for (const Case& c : cases) {
    std::string doc = minimal_with(c.from, c.to);
    auto m = parse_profile_manifest(doc);
    // A document that is wrongly accepted has no error to inspect, so the test ends here and the
    // later rows do not run.
    ASSERT_FALSE(m) << doc;
    EXPECT_NE(m.error().message().find(c.fault), std::string::npos) << doc << "\n" << m.error().message();
    // The position is required for missing keys and wrong types as well as for syntax errors.
    EXPECT_NE(m.error().message().find(" at line "), std::string::npos) << m.error().message();
  }
  // The first absent key in the record's order is named.
  auto bare = parse_profile_manifest(R"({"format":1})");
  // With format as the sole key nearly everything is missing; id comes right after format in the
  // record, so it is the one reported.
  ASSERT_FALSE(bare);
  EXPECT_NE(bare.error().message().find("missing field `id`"), std::string::npos) << bare.error().message();
  // Line feeds and carriage returns after the document are JSON white space and are allowed.
  EXPECT_TRUE(parse_profile_manifest(std::string(kMinimal) + "\n\r\n"));
  // A second value after the document is refused even with nothing between the two.
  EXPECT_FALSE(parse_profile_manifest(std::string(kMinimal) + "[]"));
  // A form feed is not white space in JSON, though C's isspace accepts it, so it counts as
  // trailing text.
  EXPECT_FALSE(parse_profile_manifest(std::string(kMinimal) + "\f"));
}

}  // namespace
}  // namespace arvolet
