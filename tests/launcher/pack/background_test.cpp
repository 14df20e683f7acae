#include "launcher/pack/background.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "common/hash/sha1.h"
#include "common/text/base64.h"
#include "support/fake_http.h"
#include "support/state_fixture.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

using std::string_literals::operator""s;

TEST(ImageType, FirstBytesDecide) {
  struct Case {
    std::string bytes;
    const char* mime;  // nullptr: not an image
  };
  const Case cases[] = {
      {"\x89PNG\r\n"s, "image/png"},
      {"\x89PNx"s, nullptr},
      {"\x89PN"s, nullptr},
      {"\xFF\xD8"s, "image/jpeg"},
      {"\xFF\xD8\x00junk"s, "image/jpeg"},
      {"\xFF"s, nullptr},
      {"GIF89a"s, "image/gif"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "s, nullptr},
      {"RIFF\x10\x00\x00\x00WEB"s, nullptr},
      {""s, nullptr},
      {"<html>"s, nullptr},
  };
  for (const auto& c : cases) {
    auto mime = image_mime_type(c.bytes);
    if (c.mime) {
      ASSERT_TRUE(mime) << c.bytes;
      EXPECT_EQ(*mime, c.mime);
    } else {
      EXPECT_FALSE(mime) << c.bytes;
    }
  }
}

TEST(Base64, StandardAlphabetWithPadding) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("\xFB\xFF"s), "+/8=");
  std::string big(3 * (1 << 20) + 5, 'a');  // more than one piece
  std::string encoded = base64_encode(big);
  EXPECT_EQ(encoded.size(), 4 * ((big.size() + 2) / 3));
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
  for (std::string bytes : {""s, "f"s, "fo"s, "foo"s, "\xFB\xFF\x00"s}) EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  EXPECT_FALSE(base64_decode("Zm9"));
  EXPECT_FALSE(base64_decode("Zm9v!A=="));
}

class Background : public test::StateTest {
 protected:
  void load(std::string base, std::optional<std::string> background, bool from_disk = false) {
    LoadedPack pack;
    pack.base = std::move(base);
    pack.from_disk = from_disk;
    ProfileSummary p;
    p.id = "main";
    p.background = std::move(background);
    pack.index.profiles = {p};
    ProfileSummary later = p;
    later.background = "later.png";  // only the first of an id counts
    pack.index.profiles.push_back(later);
    state->set_loaded_pack(pack);
  }
  std::string text(const Result<json::Ordered>& r) {
    return r ? json::to_compact_text(*r) : "error: " + error_text(r.error());
  }

  std::unique_ptr<test::FakeHttp> server = std::make_unique<test::FakeHttp>();
};

TEST_F(Background, NullWithoutPackProfileOrBackground) {
  EXPECT_EQ(text(profile_background(*state, "main")), "null");
  load(server->url("/"), std::nullopt);
  EXPECT_EQ(text(profile_background(*state, "main")), "null");
  EXPECT_EQ(text(profile_background(*state, "other")), "null");
  EXPECT_EQ(server->requests().size(), 0u);
}

TEST_F(Background, FetchedOnceThenKept) {
  const std::string png = "\x89PNG\r\n\x1a\n-image-"s;
  server->route("GET", "/pack/bg/main.png", test::Reply{.body = png, .content_type = "image/png"});
  load(server->url("/pack/"), "bg/main.png");
  const std::string expected = "\"data:image/png;base64," + base64_encode(png) + "\"";
  EXPECT_EQ(text(profile_background(*state, "main")), expected);
  EXPECT_EQ(data.read("cache/backgrounds/" + sha1_hex(server->url("/pack/bg/main.png"))), png);
  server.reset();  // the host is gone: the kept file still serves
  EXPECT_EQ(text(profile_background(*state, "main")), expected);
}

TEST_F(Background, NotAnImageIsKeptAndRefusedAgainWithoutAFetch) {
  server->route("GET", "/bg", test::Reply{.body = "<html>oops</html>"});
  load(server->url("/"), "bg");
  const std::string refusal = "error: фон профиля — не картинка (нужен png, jpg или webp)";
  EXPECT_EQ(text(profile_background(*state, "main")), refusal);
  EXPECT_EQ(text(profile_background(*state, "main")), refusal);
  EXPECT_EQ(server->count("/bg"), 1u);
}

TEST_F(Background, EmptyCachedFileIsNoImage) {
  load(server->url("/"), "x.png");
  data.write("cache/backgrounds/" + sha1_hex(server->url("/x.png")), "");
  EXPECT_EQ(text(profile_background(*state, "main")), "error: фон профиля — не картинка (нужен png, jpg или webp)");
  EXPECT_EQ(server->requests().size(), 0u);
}

TEST_F(Background, FetchFailureIsTheFetchError) {
  load(server->url("/"), "missing.png");
  EXPECT_EQ(text(profile_background(*state, "main")), "error: " + server->url("/missing.png") + ": HTTP 404 Not Found");
}

// A pack from a server must not turn the launcher into a reader of local files.
TEST_F(Background, RemotePackCannotNameLocalFiles) {
  test::TempDir disk;
  auto secret = disk.write("secret.png", "\x89PNG secret"s);
  for (std::string location : {"file://" + secret.string(), "C:/Users/me/secret.png"s}) {
    load(server->url("/"), location);
    auto r = profile_background(*state, "main");
    ASSERT_FALSE(r) << location;
    EXPECT_EQ(error_text(r.error()), "сборка с сервера ссылается на локальный файл: " + location);
  }
  load("", secret.string(), /*from_disk=*/true);
  EXPECT_EQ(text(profile_background(*state, "main")), "\"data:image/png;base64," + base64_encode("\x89PNG secret"s) + "\"");
}

}  // namespace
}  // namespace arvolet
