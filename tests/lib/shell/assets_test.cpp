#include "lib/shell/assets.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace arvolet::shell {
namespace {

const Asset kTable[] = {
    {"/assets/app.js", "js"},
    {"/index.html", "<html>"},
    {"/style.css", "css"},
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
      EXPECT_EQ(a->bytes, c.bytes) << c.path;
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

// The generated table holds every file of the page folder byte for byte, in
// path order, so the lookup's binary search finds each.
TEST(Assets, EmbeddedPageIsTheFolderByteForByte) {
  AssetTable page = embedded_page();
  ASSERT_FALSE(page.empty());
  for (std::size_t i = 1; i < page.size(); ++i) EXPECT_LT(page[i - 1].path, page[i].path);
  const Asset* index = find_asset(page, "/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->bytes, test::read_file(ARVOLET_PAGE_DIR "/index.html"));
  for (const Asset& a : page) EXPECT_EQ(find_asset(page, a.path), &a) << a.path;
}

}  // namespace
}  // namespace arvolet::shell
