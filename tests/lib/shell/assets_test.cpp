#include "lib/shell/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/temp_dir.h"

namespace arvolet::shell {
namespace {

const Asset kTable[] = {
    {"/assets/app.js", "js", 2},
    {"/index.html", "<html>", 6},
    {"/style.css", "css", 3},
};

TEST(Assets, LooksUpByPathWithRootAndQueryHandled) {
  struct Case {
    const char* path;
    const char* bytes;  // nullptr: not found
  } cases[] = {
      {"/index.html", "<html>"}, {"/", "<html>"},       {"", "<html>"},
      {"/assets/app.js?v=2", "js"}, {"/style.css#top", "css"}, {"/missing.js", nullptr},
      {"/INDEX.HTML", nullptr},  {"/assets/", nullptr}, {"/assets/app.js/", nullptr},
  };
  for (const auto& c : cases) {
    const Asset* a = find_asset(kTable, c.path);
    if (!c.bytes) {
      EXPECT_EQ(a, nullptr) << c.path;
    } else {
      ASSERT_NE(a, nullptr) << c.path;
      EXPECT_EQ(a->compressed, c.bytes) << c.path;
    }
  }
}

TEST(Assets, ContentTypeByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-Cp6EnUr0.js", "text/javascript"},
      {"/assets/index-D6NCYHmF.css", "text/css"},
      {"/block.svg", "image/svg+xml"},
      {"/assets/onest-latin-wght-normal-Dun_Rd-l.woff2", "application/font-woff"},
      {"/assets/bootstrap-icons-BHUGvtHM.woff", "application/font-woff"},
      {"/PAGE.HTML", "text/html"},
      {"/data.json", "application/json"},
      {"/noext", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
      {"/archive.tar.xz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type(c.path), c.type) << c.path;
}

// The generated table is the page build, file for file and byte for byte, in
// path order so that the lookup's binary search finds each; the shell's test
// page is the only addition.
TEST(Assets, EmbeddedPageIsTheBuildByteForByte) {
  AssetTable page = embedded_page();
  ASSERT_FALSE(page.empty());
  for (std::size_t i = 1; i < page.size(); ++i) EXPECT_LT(page[i - 1].path, page[i].path);
  for (const Asset& a : page) EXPECT_EQ(find_asset(page, a.path), &a) << a.path;

  std::set<std::string> built;
  for (const auto& e : std::filesystem::recursive_directory_iterator(ARVOLET_PAGE_DIR)) {
    if (!e.is_regular_file()) continue;
    std::string path = "/" + std::filesystem::relative(e.path(), ARVOLET_PAGE_DIR).generic_string();
    built.insert(path);
    const Asset* a = find_asset(page, path);
    ASSERT_NE(a, nullptr) << path;
    auto bytes = read_asset(*a);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(*bytes, test::read_file(e.path())) << path;
  }
  EXPECT_TRUE(built.count("/index.html"));
  for (const Asset& a : page) {
    if (!std::string_view(a.path).starts_with("/shell-test/")) {
      EXPECT_TRUE(built.count(std::string(a.path))) << a.path;
    }
  }
}

// Scripts and the style sheet are stored at a third of their size or less;
// fonts, already compressed, hardly change.
TEST(Assets, TextFilesAreStoredCompressed) {
  for (const Asset& a : embedded_page()) {
    std::string_view type = mime_type(a.path);
    if ((type == "text/javascript" || type == "text/css") && a.size > 10000) {
      EXPECT_LT(a.compressed.size() * 3, a.size) << a.path;
    }
    if (type == "application/font-woff") {
      EXPECT_LE(a.compressed.size(), a.size + a.size / 50 + 16) << a.path;
    }
  }
}

TEST(Assets, DamagedBytesAreRefused) {
  const Asset* index = find_asset(embedded_page(), "/index.html");
  ASSERT_NE(index, nullptr);
  std::string_view good = index->compressed;
  struct Case {
    const char* what;
    std::string compressed;
    std::size_t size;
  } cases[] = {
      {"cut short", std::string(good.substr(0, good.size() / 2)), index->size},
      {"longer than recorded", std::string(good), index->size - 1},
      {"shorter than recorded", std::string(good), index->size + 1},
      {"not Brotli", std::string("\xff\xff\xff\xff not a stream"), index->size},
  };
  for (const auto& c : cases) {
    Asset damaged{"/index.html", c.compressed, c.size};
    auto r = read_asset(damaged);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(error_chain(r.error()), "файл страницы /index.html повреждён") << c.what;
  }
  EXPECT_TRUE(read_asset(*index));
}

}  // namespace
}  // namespace arvolet::shell
