#include "lib/updater/minisign.h"

#include <gtest/gtest.h>

#include "common/text/base64.h"
#include "support/fixtures.h"
#include "support/minisign_cli.h"
#include "support/temp_dir.h"

namespace arvolet::updater {
namespace {

std::string failure(const Result<void>& r) { return r ? "(verified)" : error_chain(r.error()); }

// A fixed key whose id, 006FFCAE0B469AB7, starts with zeros that minisign does
// not print; a fresh key has such an id one time in sixteen.
const std::filesystem::path kZeroTopKey = test::fixture_path("minisign/zero_top.key");

// The id in a public-key file's comment line, as minisign wrote it.
std::string comment_id(const std::string& public_file) {
  const std::string prefix = "untrusted comment: minisign public key ";
  if (!public_file.starts_with(prefix)) return "(no comment line)";
  return public_file.substr(prefix.size(), public_file.find('\n') - prefix.size());
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ours = test::minisign_keygen(dir.path(), "ours");
    artifact = dir.write("artifact", std::string(100'000, 'x') + "end");
  }
  MinisignKey key() {
    auto k = parse_public_key(base64_encode(ours.public_file));
    EXPECT_TRUE(k);
    return *k;
  }
  Result<void> verify(const std::string& sig_text) {
    auto sig = parse_signature(sig_text);
    if (!sig) return std::move(sig).error();
    return verify_file(key(), *sig, artifact);
  }

  test::TempDir dir;
  test::MinisignPair ours;
  std::filesystem::path artifact;
};

TEST_F(MinisignTest, BothSignatureFormsVerify) {
  for (bool legacy : {false, true}) {
    std::string sig = test::minisign_sign(ours.secret, artifact, "file:artifact", legacy);
    EXPECT_TRUE(verify(sig)) << legacy << ": " << failure(verify(sig));
    EXPECT_TRUE(verify(base64_encode(sig))) << "Base64 of the signature file";
    EXPECT_EQ(parse_signature(sig)->prehashed, !legacy);
    EXPECT_EQ(parse_signature(sig)->trusted_comment, "file:artifact");
  }
}

TEST_F(MinisignTest, KeyReadsFromTheFileOrItsKeyLine) {
  auto from_file = parse_public_key(base64_encode(ours.public_file));
  auto from_line = parse_public_key(ours.public_line);
  ASSERT_TRUE(from_file && from_line);
  EXPECT_EQ(from_file->id, from_line->id);
  EXPECT_EQ(from_file->public_key, from_line->public_key);
  // The comment line names the id as minisign prints it.
  for (const std::string& file : {ours.public_file, test::fixture("minisign/zero_top.pub")}) {
    auto k = parse_public_key(base64_encode(file));
    ASSERT_TRUE(k) << file;
    EXPECT_EQ(key_id_hex(k->id), comment_id(file));
  }
  for (const std::string& bad : {std::string(), std::string("not base64"), base64_encode("untrusted comment: x\n"),
                                 ours.public_line.substr(0, 40), base64_encode("x\n" + ours.public_line)}) {
    auto k = parse_public_key(bad);
    ASSERT_FALSE(k) << bad;
    EXPECT_EQ(error_chain(k.error()), "некорректный открытый ключ обновлений");
  }
}

TEST_F(MinisignTest, PublicFilesNameTheIdAsMinisignDoes) {
  // The id's top byte is zero: the comment line has no leading zero either.
  EXPECT_EQ(test::minisign_public_of(kZeroTopKey).public_file, test::fixture("minisign/zero_top.pub"));
}

TEST_F(MinisignTest, KeyIdsReadAsMinisignPrintsThem) {
  // Ids are stored little-endian: the last byte is the top one.
  const std::pair<std::array<std::uint8_t, 8>, const char*> cases[] = {
      {{0xB7, 0x9A, 0x46, 0x0B, 0xAE, 0xFC, 0x6F, 0x00}, "6FFCAE0B469AB7"},
      {{0x02, 0x4D, 0xEF, 0xBB, 0x02, 0x7F, 0x02, 0x0F}, "F027F02BBEF4D02"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "FFFFFFFFFFFFFFFF"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
      {{0, 0, 0, 0, 0, 0, 0, 0x10}, "1000000000000000"},
  };
  for (const auto& [id, text] : cases) EXPECT_EQ(key_id_hex(id), text);
}

TEST_F(MinisignTest, RefusesAnotherKeyAChangedFileAndAChangedComment) {
  std::string good = test::minisign_sign(ours.secret, artifact, "file:artifact");
  ASSERT_TRUE(verify(good)) << failure(verify(good));

  // Both ids as minisign -V names them, so an author can match the two.
  std::string by_other = test::minisign_sign(kZeroTopKey, artifact, "file:artifact");
  EXPECT_EQ(failure(verify(by_other)),
            "подпись сделана другим ключом (6FFCAE0B469AB7, ожидался " + comment_id(ours.public_file) + ")");

  std::string comment_changed = good;
  comment_changed.replace(comment_changed.find("file:artifact"), 13, "file:artifacT");
  EXPECT_EQ(failure(verify(comment_changed)), "доверенный комментарий подписи изменён");

  for (bool legacy : {false, true}) {
    std::string sig = test::minisign_sign(ours.secret, artifact, "file:artifact", legacy);
    dir.write("artifact", std::string(100'000, 'x') + "enD");
    EXPECT_EQ(failure(verify(sig)), "подпись не подходит к файлу") << legacy;
    dir.write("artifact", std::string(100'000, 'x') + "end");
  }
}

TEST_F(MinisignTest, MalformedSignaturesAreErrors) {
  std::string good = test::minisign_sign(ours.secret, artifact, "c");
  auto line = [&](int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = good.find('\n', at) + 1;
    return good.substr(at, good.find('\n', at) - at);
  };
  auto raw = *base64_decode(line(1));
  std::string unknown_alg = raw;
  unknown_alg[1] = 'X';
  const std::pair<std::string, const char*> cases[] = {
      {"", "ожидались четыре строки"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n", "ожидались четыре строки"},
      {"comment\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n", "нет строки «untrusted comment:»"},
      {line(0) + "\n" + line(1).substr(4) + "\n" + line(2) + "\n" + line(3) + "\n", "строка подписи не читается"},
      {line(0) + "\n" + base64_encode(unknown_alg) + "\n" + line(2) + "\n" + line(3) + "\n",
       "неизвестный алгоритм подписи"},
      {line(0) + "\n" + line(1) + "\ncomment: c\n" + line(3) + "\n", "нет строки «trusted comment:»"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\nAAAA\n", "глобальная подпись не читается"},
  };
  for (const auto& [text, reason] : cases) {
    auto sig = parse_signature(text);
    ASSERT_FALSE(sig) << text;
    EXPECT_EQ(error_chain(sig.error()), std::string("некорректная подпись: ") + reason);
  }
}

}  // namespace
}  // namespace arvolet::updater
