#include "launcher/state/account.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "common/files.h"
#include "platform/platform.h"
#include "support/file_modes.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace arvolet {
namespace {

namespace fs = std::filesystem;

// Keeps the per-user key inside the test's own folder.
class AccountFile : public ::testing::Test {
 protected:
  void SetUp() override { test::set_env("XDG_CONFIG_HOME", config.path()); }
  void TearDown() override { test::unset_env("XDG_CONFIG_HOME"); }

  test::TempDir config, data;
  const Account steve{"https://auth.example.org/", "Steve", "0f6e1f3a9b6c4d2e8f7a6b5c4d3e2f1a", "access-1234",
                      "client-5678"};
};

TEST_F(AccountFile, TokensAreStoredProtectedAndReadBack) {
  ASSERT_TRUE(save_account_file(data.path(), steve));
  std::string text = data.read("account.json");
  EXPECT_EQ(text.find("access-1234"), std::string::npos);
  EXPECT_EQ(text.find("client-5678"), std::string::npos);
  EXPECT_TRUE(text.starts_with("{\n  \"server\": \"https://auth.example.org/\",\n  \"name\": \"Steve\",\n  \"uuid\": "))
      << text;
  EXPECT_NE(text.find("\"accessToken\": \"!prot1:"), std::string::npos);

  // Owner-only where files have modes; Windows protects the token by DPAPI.
#ifndef _WIN32
  EXPECT_EQ(test::file_mode(data / "account.json"), 0600u);
  EXPECT_EQ(test::file_mode(config / "com.brakmoor.arvolet/token.key"), 0600u);
#endif

  auto back = load_account(data.path());
  ASSERT_TRUE(back) << error_chain(back.error());
  EXPECT_EQ(*back, steve);
}

TEST_F(AccountFile, OlderClearTokensStillRead) {
  data.write("account.json", R"({"server":"s","name":"n","uuid":"u","accessToken":"a","clientToken":"c","x":1})");
  auto back = load_account(data.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (Account{"s", "n", "u", "a", "c"}));
}

TEST_F(AccountFile, UnusableFileMeansNoAccount) {
  const char* cases[] = {
      R"({"server":"s","name":"n","uuid":"u","accessToken":"a"})",
      R"({"server":"s","name":"n","uuid":"u","accessToken":"a","clientToken":null})",
      R"({"server":"s","name":"n","uuid":"u","accessToken":"!prot1:AAAA","clientToken":"c"})",
      R"({"server":"s","name":"n","uuid":"u","accessToken":"!prot1:not base64!","clientToken":"c"})",
      "\xEF\xBB\xBF{}",
  };
  for (const char* text : cases) {
    data.write("account.json", text);
    EXPECT_FALSE(load_account(data.path())) << text;
  }
  fs::remove(data / "account.json");
  EXPECT_FALSE(load_account(data.path()));
}

// A file from another user, or after the key was lost, cannot be unprotected.
TEST_F(AccountFile, TokensUnderAnotherKeyMeanNoAccount) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows protects the tokens with the user's own key, kept by the system, not in a file";
#endif
  ASSERT_TRUE(save_account_file(data.path(), steve));
  fs::remove(config / "com.brakmoor.arvolet/token.key");
  EXPECT_FALSE(load_account(data.path()));
  ASSERT_TRUE(platform::protect_secret("x"));  // a new key
  EXPECT_FALSE(load_account(data.path()));
}

// A key that exists but cannot be read must not be replaced: every stored
// token would be lost with it.
TEST_F(AccountFile, UnreadableKeyIsNeverReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows protects the tokens with the user's own key, kept by the system, not in a file";
#endif
  fs::create_directories(config / "com.brakmoor.arvolet/token.key");
  EXPECT_FALSE(save_account_file(data.path(), steve));
  EXPECT_TRUE(fs::is_directory(config / "com.brakmoor.arvolet/token.key"));
  EXPECT_FALSE(fs::exists(data / "account.json"));
}

// One byte added to the key, as an editor's final newline does: the stored
// sign-in cannot be read and no new one can be stored, and both say which
// file it is and what to do with it; the key itself stays.
TEST_F(AccountFile, ADamagedKeyNamesItsFileAndWhatToDo) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows protects the tokens with the user's own key, kept by the system, not in a file "
                  "(AppState.ATokenThatCannotBeUnprotectedDropsTheSignInWithANotice covers it there)";
#endif
  ASSERT_TRUE(save_account_file(data.path(), steve));
  const fs::path key = config / "com.brakmoor.arvolet/token.key";
  const std::string bytes = test::read_file(key) + "\n";
  {
    FileHandle out = open_file(key, OpenFor::Writing);
    ASSERT_TRUE(out);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out.get()), bytes.size());
  }
  const std::string damaged = "ключ защиты токенов " + path_utf8(key) +
                              " повреждён (не 32 байта): удали его, и при следующем входе лаунчер создаст новый";
  auto loaded = load_account(data.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(error_chain(loaded.error()), damaged);
  EXPECT_EQ(dropped_sign_in_notice(data.path(), loaded.error()),
            "Сохранённый вход сброшен: " + damaged + ". Войди в аккаунт заново.");
  auto saved = save_account_file(data.path(), steve);
  ASSERT_FALSE(saved);
  EXPECT_EQ(error_chain(saved.error()), "не удалось сохранить аккаунт в " + path_utf8(data / "account.json") + ": " + damaged);
  EXPECT_EQ(test::read_file(key), bytes);
}

// Nothing to drop, nothing to say: no file, or the empty one a sign-out that
// could not delete it leaves.
TEST_F(AccountFile, NoNoticeWithoutAStoredSignIn) {
  auto missing = load_account(data.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(dropped_sign_in_notice(data.path(), missing.error()), std::nullopt);
  data.write("account.json", "");
  auto empty = load_account(data.path());
  ASSERT_FALSE(empty);
  EXPECT_EQ(dropped_sign_in_notice(data.path(), empty.error()), std::nullopt);
}

TEST_F(AccountFile, ViewHoldsNoTokens) {
  EXPECT_EQ(json::to_compact_text(account_view(steve)), R"({"name":"Steve","uuid":"0f6e1f3a9b6c4d2e8f7a6b5c4d3e2f1a"})");
}

}  // namespace
}  // namespace arvolet
