#include "authoring/globs.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

GlobSet set_of(std::vector<std::string> patterns) {
  auto set = compile_globs(patterns);
  EXPECT_TRUE(set) << (set ? "" : error_chain(set.error()));
  return set ? *set : GlobSet();
}

TEST(Globs, MatchWholePathsByComponent) {
  const struct {
    const char* pattern;
    std::vector<const char*> yes;
    std::vector<const char*> no;
  } cases[] = {
      {"mods", {"mods", "mods/a.jar", "mods/x/y.cfg"}, {"modsx", "Mods/a.jar", "a/mods", "mod"}},
      {"config/", {"config", "config/a.toml"}, {"configs", "x/config"}},
      {"config///", {"config", "config/a/b"}, {"configx"}},
      {"mods/*.jar", {"mods/a.jar", "mods/.jar", "mods/a.jar/inner"}, {"mods/sub/a.jar", "mods/a.jarx", "mods/a.JAR"}},
      {"**/*.cache", {"x.cache", "a/b/x.cache", "a/x.cache/y"}, {"x.cachex", "a/xcache"}},
      {"mods/iris-*.jar", {"mods/iris-1.7.jar", "mods/iris-.jar"}, {"mods/iris.jar", "mods/sub/iris-1.jar"}},
      {"shaderpacks/**", {"shaderpacks/x.zip", "shaderpacks/a/b"}, {"shaderpacks", "shaderpacksx/a"}},
      {"a/**/b", {"a/b", "a/x/b", "a/x/y/b"}, {"ab", "a/xb", "b"}},
      {"**", {"a", "a/b/c", ".hidden"}, {}},
      {"a**b", {"ab", "axxb"}, {"a/b", "ax/yb"}},
      {"[ab].txt", {"a.txt", "b.txt"}, {"c.txt", "ab.txt", "/.txt"}},
      {"[!ab].txt", {"c.txt", "д.txt"}, {"a.txt", "b.txt"}},
      {"[^a]", {"b"}, {"a"}},
      {"[]x]", {"]", "x"}, {"a"}},
      {"[a-c]z", {"bz"}, {"dz"}},
      {"x[a/b]y", {"xay"}, {"x/y"}},
      {"[а-я].txt", {"д.txt"}, {"z.txt", "Д.txt"}},
      {"{a,b}/x", {"a/x", "b/x"}, {"c/x", "{a,b}/x", "ab/x"}},
      {"{mods,config}", {"mods/a.jar", "config"}, {"resourcepacks"}},
      {"{**/*.log,x}", {"a/b.log", "b.log", "x/y"}, {"a/b.logx"}},
      {"a,b", {"a,b"}, {"a", "b"}},
      {"a\\b", {"a\\b"}, {"ab", "a/b", "a\\\\b"}},
      {"a?c", {"abc", "aдc"}, {"a/c", "ac", "abbc"}},
      {"*", {"options.txt", ".hidden", "mods/a.jar"}, {}},
      {"*.txt", {"options.txt", ".txt"}, {"config/options.txt"}},
  };
  for (const auto& c : cases) {
    GlobSet set = set_of({c.pattern});
    for (const char* path : c.yes) EXPECT_TRUE(set.matches(path)) << c.pattern << " should match " << path;
    for (const char* path : c.no) EXPECT_FALSE(set.matches(path)) << c.pattern << " should not match " << path;
  }
}

TEST(Globs, SetMatchesWhenAnyPatternDoes) {
  GlobSet set = set_of({"mods", "options.txt"});
  EXPECT_TRUE(set.matches("mods/a.jar"));
  EXPECT_TRUE(set.matches("options.txt"));
  EXPECT_FALSE(set.matches("config/a.toml"));

  for (const std::vector<std::string>& nothing : {std::vector<std::string>{}, std::vector<std::string>{"", "///"}}) {
    GlobSet empty = set_of(nothing);
    for (const char* path : {"a", "mods/a.jar", "x/y/z"}) EXPECT_FALSE(empty.matches(path)) << path;
  }
  EXPECT_FALSE(GlobSet().matches(""));
}

TEST(Globs, IllFormedBytesAreOneCharacterEach) {
  GlobSet set = set_of({"a?b", "c??d"});
  EXPECT_TRUE(set.matches("a\xff" "b"));
  EXPECT_TRUE(set.matches("c\xd0\xff" "d"));  // a cut-off sequence and a stray byte
  EXPECT_FALSE(set.matches("a\xd0\xb4\xff" "b"));
}

TEST(Globs, BadPatternsNameThemselves) {
  const struct {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"[a", "неверный шаблон «[a»: не закрыта квадратная скобка «[»"},
      {"mods/[!", "неверный шаблон «mods/[!»: не закрыта квадратная скобка «[»"},
      {"{a", "неверный шаблон «{a»: не закрыта фигурная скобка «{»"},
      {"a}", "неверный шаблон «a}»: лишняя закрывающая скобка «}»"},
      {"[z-a]", "неверный шаблон «[z-a]»: обратный диапазон «z-a»"},
      {"{a,{b,c}}", "неверный шаблон «{a,{b,c}}»: вложенные фигурные скобки не поддерживаются"},
      {"[a//", "неверный шаблон «[a»: не закрыта квадратная скобка «[»"},
  };
  for (const auto& c : cases) {
    // A bad pattern fails the whole set, wherever it stands.
    auto set = compile_globs({"mods", c.pattern});
    ASSERT_FALSE(set) << c.pattern;
    EXPECT_EQ(error_chain(set.error()), c.text);
  }
  auto many = compile_globs({"{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}"});
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message(), "неверный шаблон «{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}»");
}

TEST(Globs, EscapedNameMatchesItsEntryAndNothingElse) {
  const struct {
    const char* name;
    const char* escaped;
    std::vector<const char*> others;
  } cases[] = {
      {"saves[1]", "saves[[]1[]]", {"saves1/x", "saves1", "savesx1]"}},
      {"a{b", "a[{]b", {"ab", "a"}},
      {"x*", "x[*]", {"xy", "x", "xx/a"}},
      {"q?", "q[?]", {"qa", "q"}},
      {"a,b", "a[,]b", {"a", "b"}},
      {"plain.txt", "plain.txt", {"plainxtxt"}},
      {"a\\b", "a\\b", {"ab"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_glob(c.name), c.escaped);
    GlobSet set = set_of({escape_glob(c.name)});
    std::string name = c.name;
    EXPECT_TRUE(set.matches(name)) << name;
    EXPECT_TRUE(set.matches(name + "/x")) << name;
    EXPECT_TRUE(set.matches(name + "/x/y.cfg")) << name;
    for (const char* other : c.others) EXPECT_FALSE(set.matches(other)) << c.name << " vs " << other;
  }
  // In braces too: the escaped "," is no separator there.
  GlobSet set = set_of({"{" + escape_glob("a,b") + ",c}"});
  EXPECT_TRUE(set.matches("a,b"));
  EXPECT_TRUE(set.matches("c"));
  EXPECT_FALSE(set.matches("a"));
}

}  // namespace
}  // namespace arvolet
