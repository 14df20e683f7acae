#include "launcher/admin/archive_kind.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/zip_fixture.h"

namespace arvolet {
namespace {

using test::ZipEntry;

TEST(ArchiveKind, EntryNamesPickTheFolder) {
  const std::optional<std::string_view> none;
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    std::optional<std::string_view> kind;
  } cases[] = {
      {"shaders folder at the top", {{"shaders/", ""}, {"shaders/final.fsh", "x", true}}, "shaderpacks"},
      {"shaders one folder deep", {{"MyShader/shaders/", ""}}, "shaderpacks"},
      {"shaders three deep, no pack.mcmeta", {{"a/b/shaders/x", "x"}}, none},
      {"shaders three deep beside a/pack.mcmeta", {{"a/b/shaders/x", "x"}, {"a/pack.mcmeta", "{}"}}, "resourcepacks"},
      {"pack.mcmeta at the top", {{"pack.mcmeta", "{}"}, {"assets/x.png", "p"}}, "resourcepacks"},
      {"pack.mcmeta two deep", {{"x/y/pack.mcmeta", "{}"}}, none},
      {"shaders after pack.mcmeta wins", {{"pack.mcmeta", "{}"}, {"shaders/a.fsh", "x"}}, "shaderpacks"},
      {"capital Shaders", {{"Shaders/", ""}, {"Shaders/a.fsh", "x"}}, none},
      {"a file named shaders", {{"shaders", "x"}}, "shaderpacks"},
      {"encrypted shaders entry passed over", {{"shaders/a.fsh", "x", false, "secret"}, {"pack.mcmeta", "{}"}},
       "resourcepacks"},
      {"only encrypted entries", {{"pack.mcmeta", "{}", false, "secret"}}, none},
      {"no entries", {}, none},
  };
  for (const Case& c : cases) {
    const std::string bytes = test::zip_bytes(c.entries);
    EXPECT_EQ(classify_archive(bytes), c.kind) << c.what;
  }
}

TEST(ArchiveKind, Zip64ArchiveIsRead) {
  EXPECT_EQ(classify_archive(test::zip64_bytes({{"pack.mcmeta", "{}"}})), "resourcepacks");
  EXPECT_EQ(classify_archive(test::zip64_bytes({{"pack.mcmeta", "{}"}, {"MyShader/shaders/a.fsh", "x"}})),
            "shaderpacks");
}

TEST(ArchiveKind, BytesThatAreNoArchive) {
  const std::string archive = test::zip_bytes({{"pack.mcmeta", "{}"}});
  for (const std::string& bytes : {std::string(), std::string("PK\x03\x04 not really"), archive.substr(0, archive.size() - 5)}) {
    EXPECT_EQ(classify_archive(bytes), std::nullopt) << bytes.size();
  }
  // A damaged local header: the entry cannot be opened, so it does not count.
  std::string damaged = archive;
  damaged[0] = 'X';
  EXPECT_EQ(classify_archive(damaged), std::nullopt);
}

}  // namespace
}  // namespace arvolet
