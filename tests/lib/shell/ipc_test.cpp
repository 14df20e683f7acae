#include "lib/shell/ipc.h"

#include <gtest/gtest.h>

#include "common/json/write.h"

namespace arvolet::shell {
namespace {

IpcRequest post(std::string path, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  return {"POST", std::move(path), std::move(headers), std::move(body)};
}

TEST(Ipc, PercentDecoding) {
  EXPECT_EQ(percent_decode("plugin%3Awindow%7Cminimize"), "plugin:window|minimize");
  EXPECT_EQ(percent_decode("%D0%9C%D0%BE%D0%B4%20(1).jar"), "Мод (1).jar");
  EXPECT_EQ(percent_decode("a+b%2b"), "a+b+");
  for (const char* bad : {"%", "%4", "%zz", "abc%g1"}) EXPECT_FALSE(percent_decode(bad)) << bad;
}

TEST(Ipc, DecodesJsonCalls) {
  Result<DecodedCall> c = decode_ipc(post("/__ipc/play", R"({"profileId":"main","fullCheck":false})",
                                          {{"Content-Type", "application/json"}}));
  ASSERT_TRUE(c) << c.error().debug();
  EXPECT_EQ(c->name, "play");
  EXPECT_FALSE(c->service);
  ASSERT_TRUE(std::holds_alternative<json::Value>(c->payload));
  EXPECT_EQ(json::to_compact_text(json::to_ordered(std::get<json::Value>(c->payload))),
            R"({"profileId":"main","fullCheck":false})");

  // No body at all reads as the empty argument object.
  Result<DecodedCall> empty = decode_ipc(post("/__ipc/get_settings", ""));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(std::get<json::Value>(empty->payload).members().empty());
}

TEST(Ipc, DecodesServiceCalls) {
  Result<DecodedCall> c = decode_ipc(post("/__ipc/plugin%3Adialog%7Copen", R"({"directory":true})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "plugin:dialog|open");
  EXPECT_EQ(c->service, "dialog");
  EXPECT_EQ(c->command, "open");

  // A service call is JSON even when sent as bytes.
  Result<DecodedCall> raw = decode_ipc(post("/__ipc/plugin%3Aevent%7Clisten", R"({"event":"progress"})",
                                            {{"Content-Type", "application/octet-stream"}}));
  ASSERT_TRUE(raw);
  EXPECT_TRUE(std::holds_alternative<json::Value>(raw->payload));
}

// The raw body passes unchanged; header names become lower-case and their
// values stay percent-encoded for the command to decode.
TEST(Ipc, DecodesRawCalls) {
  std::string bytes("PK\x03\x04\0\xff", 6);
  Result<DecodedCall> c = decode_ipc(post("/__ipc/admin_add_file", bytes,
                                          {{"Content-Type", "application/octet-stream"},
                                           {"X-Pack", "my-pack"},
                                           {"x-name", "%D0%9C%D0%BE%D0%B4%20(1).jar"}}));
  ASSERT_TRUE(c) << c.error().debug();
  ASSERT_TRUE(std::holds_alternative<RawPayload>(c->payload));
  const RawPayload& raw = std::get<RawPayload>(c->payload);
  EXPECT_EQ(raw.bytes, bytes);
  ASSERT_NE(raw.header("x-pack"), nullptr);
  EXPECT_EQ(*raw.header("x-pack"), "my-pack");
  ASSERT_NE(raw.header("x-name"), nullptr);
  EXPECT_EQ(*raw.header("x-name"), "%D0%9C%D0%BE%D0%B4%20(1).jar");
}

TEST(Ipc, RefusesBadCalls) {
  struct Case {
    IpcRequest request;
    const char* text;  // the start of the error
  } cases[] = {
      {{"GET", "/__ipc/get_settings", {}, ""}, "команды принимаются только методом POST"},
      {post("/__ipc/", "{}"), "не указано имя команды"},
      {post("/__ipc/bad%zz", "{}"), "испорченное имя команды"},
      {post("/__ipc/plugin%3Awindow", "{}"), "в имени команды нет «|»"},
      {post("/__ipc/get_settings", "{oops"), "аргументы команды «get_settings» — не JSON: "},
      {post("/__ipc/get_settings", "[1,2]"), "аргументы команды «get_settings» должны быть JSON-объектом"},
      {post("/index.html", "{}"), "это не вызов команды"},
  };
  for (const auto& c : cases) {
    Result<DecodedCall> r = decode_ipc(c.request);
    ASSERT_FALSE(r) << c.request.path;
    EXPECT_EQ(error_chain(r.error()).rfind(c.text, 0), 0u) << error_chain(r.error());
  }
}

TEST(Ipc, Replies) {
  HttpReply ok = reply_for({true, R"({"a":1})"});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.content_type, "application/json");
  EXPECT_EQ(ok.body, R"({"a":1})");
  HttpReply bad = reply_for({false, "Отменено"});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(bad.body, "Отменено");
  EXPECT_EQ(unknown_command_text("Get_Settings"), "неизвестная команда «Get_Settings»");
}

}  // namespace
}  // namespace arvolet::shell
