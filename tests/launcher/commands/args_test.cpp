#include "launcher/commands/args.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

Payload object(std::string_view text) { return std::move(json::parse(text)).value(); }

template <class T>
std::string failure(const Result<T>& r) {
  return r ? std::string("<ok>") : error_chain(r.error());
}

TEST(Args, BytesAreIntegersFrom0To255) {
  struct Case {
    const char* payload;
    const char* error_part;  // nullptr: accepted
  };
  const Case cases[] = {
      {R"({"data":[0,1,255]})", nullptr},
      {R"({"data":[]})", nullptr},
      {R"({"data":[256]})", "invalid value: integer `256`, expected u8"},
      {R"({"data":[-1]})", "invalid value: integer `-1`, expected u8"},
      {R"({"data":[1.5]})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"data":[1.0]})", "expected u8"},
      {R"({"data":["1"]})", "invalid type: string \"1\", expected u8"},
      {R"({"data":"abc"})", "expected a sequence"},
      {R"({"data":null})", "expected a sequence"},
  };
  for (const auto& c : cases) {
    Payload p = object(c.payload);
    auto r = Args("account_upload", p).bytes("data");
    if (!c.error_part) {
      EXPECT_TRUE(r) << c.payload;
      continue;
    }
    std::string text = failure(r);
    EXPECT_TRUE(text.starts_with("команда account_upload: неверный аргумент data: ")) << text;
    EXPECT_NE(text.find(c.error_part), std::string::npos) << text;
  }
  Payload p = object(R"({"data":[0,127,128,255]})");
  EXPECT_EQ(*Args("account_upload", p).bytes("data"), std::string("\x00\x7f\x80\xff", 4));
}

TEST(Args, KindsAndTheirErrors) {
  Payload p = object(R"({"s":"x","n":5,"nul":null,"b":true,"bs":"true","k":"cape","bad":"hat","l":["a","b"]})");
  Args a("cmd", p);
  EXPECT_EQ(*a.string("s"), "x");
  EXPECT_EQ(failure(a.string("missing")), "команда cmd: нет ключа missing");
  EXPECT_TRUE(failure(a.string("n")).starts_with("команда cmd: неверный аргумент n: invalid type: integer `5`"));
  EXPECT_TRUE(failure(a.string("nul")).starts_with("команда cmd: неверный аргумент nul: invalid type: null"));
  EXPECT_TRUE(*a.boolean("b"));
  EXPECT_NE(failure(a.boolean("bs")).find("неверный аргумент bs"), std::string::npos);
  EXPECT_FALSE(*a.optional_string("missing"));
  EXPECT_FALSE(*a.optional_string("nul"));
  EXPECT_EQ(**a.optional_string("s"), "x");
  EXPECT_NE(failure(a.optional_string("n")).find("неверный аргумент n"), std::string::npos);
  EXPECT_EQ(*a.texture_kind("k"), TextureKind::Cape);
  EXPECT_NE(failure(a.texture_kind("bad")).find("unknown variant `hat`, expected `skin` or `cape`"), std::string::npos);
  EXPECT_EQ(*a.strings("l"), (std::vector<std::string>{"a", "b"}));
}

TEST(Args, ByteBodyForAJsonCommandNamesTheKey) {
  Payload p = RawPayload{"bytes", {}};
  Args a("admin_get", p);
  EXPECT_EQ(failure(a.string("id")), "команда admin_get: не прочитать ключ id — пришло тело из байтов, а не JSON");
  EXPECT_FALSE(a.optional_string("id"));
  ASSERT_NE(a.raw(), nullptr);
}

}  // namespace
}  // namespace arvolet
