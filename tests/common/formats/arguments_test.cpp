#include "common/formats/arguments.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

std::string written(const Arguments& a) { return json::to_compact_text(to_json(a)); }

TEST(Arguments, ReadsAndWritesBackInTheirOwnForms) {
  struct Case {
    const char* doc;
    const char* back;  // the compact form written back
  } cases[] = {
      {R"({})", R"({"game":[],"jvm":[]})"},
      {R"({"game":[]})", R"({"game":[],"jvm":[]})"},
      {R"({"jvm":["-cp","${classpath}"],"game":["--demo"]})", R"({"game":["--demo"],"jvm":["-cp","${classpath}"]})"},
      // No rules: always applies, and is still written as a conditional.
      {R"({"game":[{"rules":[],"value":"--fullscreen"}]})", R"({"game":[{"rules":[],"value":"--fullscreen"}],"jvm":[]})"},
      // A list value keeps its form and order; a one-element list stays a list.
      {R"({"game":[{"value":["--width","${w}"],"rules":[]},{"rules":[],"value":["-x"]}]})",
       R"({"game":[{"rules":[],"value":["--width","${w}"]},{"rules":[],"value":["-x"]}],"jvm":[]})"},
      // Keys of no record are dropped at every level.
      {R"({"game":[{"rules":[{"action":"allow","why":1}],"value":"a","compat":true}],"extra":{}})",
       R"({"game":[{"rules":[{"action":"allow"}],"value":"a"}],"jvm":[]})"},
      {R"({"jvm":[{"rules":[{"action":"allow","os":null,"features":null}],"value":"a"}]})",
       R"({"game":[],"jvm":[{"rules":[{"action":"allow"}],"value":"a"}]})"},
      // Features: the later of a repeated name wins, written in name order;
      // an empty object is kept.
      {R"({"game":[{"rules":[{"features":{"b":true,"a":true,"b":false},"action":"disallow"},
                             {"action":"allow","features":{}}],"value":"a"}]})",
       R"({"game":[{"rules":[{"action":"disallow","features":{"a":true,"b":false}},{"action":"allow","features":{}}],"value":"a"}],"jvm":[]})"},
      // OsRule parts in their own order; nothing set is an empty object.
      {R"({"jvm":[{"rules":[{"action":"allow","os":{"version":"^10\\.","arch":"x86","name":"windows"}},
                            {"action":"allow","os":{"name":null}}],"value":"a"}]})",
       R"({"game":[],"jvm":[{"rules":[{"action":"allow","os":{"name":"windows","arch":"x86","version":"^10\\."}},{"action":"allow","os":{}}],"value":"a"}]})"},
  };
  for (const Case& c : cases) {
    auto a = json::parse_as<Arguments>(c.doc);
    ASSERT_TRUE(a) << c.doc << ": " << a.error().message();
    std::string text = written(*a);
    EXPECT_EQ(text, c.back);
    auto again = json::parse_as<Arguments>(text);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, *a);
  }
}

TEST(Arguments, ConditionalHoldsRulesAndValue) {
  auto a = json::parse_as<Arguments>(
      R"({"game":["--demo",{"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],
          "value":["--width","${resolution_width}"]}]})");
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_EQ(a->game.size(), 2u);
  EXPECT_EQ(std::get<std::string>(a->game[0].value), "--demo");
  const auto& c = std::get<Argument::Conditional>(a->game[1].value);
  ASSERT_EQ(c.rules.size(), 1u);
  EXPECT_EQ(c.rules[0].action, RuleAction::allow);
  EXPECT_FALSE(c.rules[0].os);
  EXPECT_EQ(c.rules[0].features, (Features{{"has_custom_resolution", true}}));
  EXPECT_EQ(std::get<std::vector<std::string>>(c.value.value),
            (std::vector<std::string>{"--width", "${resolution_width}"}));
}

TEST(Arguments, ReadingErrorsNameTheFault) {
  constexpr const char* kArgument = "matches none of the forms of Argument";
  struct Case {
    const char* doc;
    const char* fault;     // a part of the expected message
    const char* not_said;  // what it must not say, or nullptr
  } cases[] = {
      {R"({"jvm":null})", "invalid type: null", nullptr},
      {R"({"game":"--demo"})", "invalid type: string", nullptr},
      {R"({"game":[5]})", kArgument, nullptr},
      {R"({"game":[true]})", kArgument, nullptr},
      {R"({"game":[null]})", kArgument, nullptr},
      {R"({"game":[["--demo"]]})", kArgument, nullptr},
      {R"({"game":[{"value":"a"}]})", kArgument, "missing field"},
      {R"({"game":[{"rules":[]}]})", kArgument, "missing field"},
      {R"({"game":[{"rules":[],"value":"a","value":"b"}]})", kArgument, "duplicate"},
      {R"({"game":[{"rules":[],"value":5}]})", kArgument, nullptr},
      {R"({"game":[{"rules":[],"value":["a",5]}]})", kArgument, nullptr},
      {R"({"game":[{"rules":{},"value":"a"}]})", kArgument, nullptr},
      // Why the object form failed is not told, not even a bad action.
      {R"({"game":[{"rules":[{"action":"Allow"}],"value":"a"}]})", kArgument, "disallow"},
      {R"({"game":[{"rules":[{"action":"allow","features":{"f":"yes"}}],"value":"a"}]})", kArgument, "boolean"},
      {R"({"game":[{"rules":[{"action":"allow","os":{"name":"windows","name":"osx"}}],"value":"a"}]})", kArgument,
       "duplicate"},
      {R"({"game":[],"game":[]})", "duplicate field `game`", nullptr},
  };
  for (const Case& c : cases) {
    auto a = json::parse_as<Arguments>(c.doc);
    ASSERT_FALSE(a) << c.doc;
    const std::string& m = a.error().message();
    EXPECT_NE(m.find(c.fault), std::string::npos) << c.doc << ": " << m;
    EXPECT_NE(m.find(" at line 1 column "), std::string::npos) << m;
    if (c.not_said) {
      EXPECT_EQ(m.find(c.not_said), std::string::npos) << c.doc << ": " << m;
    }
  }
}

TEST(Rule, ReadingErrorsOutsideAConditionalNameTheirCause) {
  struct Case {
    const char* doc;
    const char* fault;
  } cases[] = {
      {R"([{"action":"Allow"}])", R"(string "Allow", expected one of `allow`, `disallow`)"},
      {R"([{"action":"allow "}])", R"(string "allow ")"},
      {R"([{"action":true}])", "invalid type: boolean `true`"},
      {R"([{"os":{}}])", "missing field `action`"},
      {R"([{"action":"allow","os":{"name":"windows","name":"osx"}}])", "duplicate field `name`"},
      {R"([{"action":"allow","os":"windows"}])", "struct OsRule"},
      {R"([{"action":"allow","os":{"version":10}}])", "invalid type: integer `10`"},
      {R"([{"action":"allow","features":{"is_demo_user":"true"}}])", "expected a boolean"},
      {R"([{"action":"allow","features":[]}])", "invalid type: sequence"},
      {R"([{"action":"allow","action":"allow"}])", "duplicate field `action`"},
  };
  for (const Case& c : cases) {
    auto rules = json::parse_as<std::vector<Rule>>(c.doc);
    ASSERT_FALSE(rules) << c.doc;
    EXPECT_NE(rules.error().message().find(c.fault), std::string::npos) << c.doc << ": " << rules.error().message();
  }
}

TEST(Extract, ExcludeIsAListThatMayBeAbsent) {
  auto empty = json::parse_as<Extract>(R"({"exclude":[]})");
  auto absent = json::parse_as<Extract>(R"({"other":null})");
  auto some = json::parse_as<Extract>(R"({"exclude":["META-INF/","a/"]})");
  ASSERT_TRUE(empty && absent && some);
  EXPECT_TRUE(empty->exclude.empty());
  EXPECT_TRUE(absent->exclude.empty());
  EXPECT_EQ(some->exclude, (std::vector<std::string>{"META-INF/", "a/"}));
  EXPECT_FALSE(json::parse_as<Extract>(R"({"exclude":null})"));
  EXPECT_FALSE(json::parse_as<Extract>(R"({"exclude":"META-INF/"})"));
}

}  // namespace
}  // namespace arvolet
