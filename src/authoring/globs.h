// Glob sets: the path patterns of a profile (include, exclude, once, optional
// groups, libraryExclude), matched against "/"-separated pack-relative paths.
//
// Syntax: a glob matches the whole path. "*" is any run of characters other
// than "/" (the empty run included); "?" is one character (one code point of
// UTF-8; an ill-formed byte counts as one) other than "/"; "**" as a whole
// component matches any number of components ("**/x" also matches "x",
// "a/**/b" also "a/b", a trailing "/**" one or more components below), while
// "**" inside a component is the same as "*"; "[abc]", "[a-z]", "[!a]" and
// "[^a]" are classes of one character, never "/", with "]" literal when it
// comes first; "{a,b}" are alternatives (not nested), "," elsewhere is
// literal. Case-sensitive; a backslash is an ordinary character; names that
// begin with "." are not special.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace arvolet {

// A compiled set of globs. Immutable; cheap to copy; any thread may match.
class GlobSet {
 public:
  // The empty set: matches nothing.
  GlobSet();
  // True when any glob of the set matches the whole of `path`. Pure.
  bool matches(std::string_view path) const;

  struct Glob;

 private:
  friend Result<GlobSet> compile_globs(const std::vector<std::string>& patterns);
  std::shared_ptr<const std::vector<Glob>> globs_;
};

// Compiles every pattern, in order, into one set: each loses all its trailing
// "/" and gives two globs, the pattern itself and the pattern followed by
// "/**", so "mods" matches "mods" and everything below it. An empty list
// gives a set that matches nothing. A pattern that does not compile fails
// the whole set with "неверный шаблон «{trimmed pattern}»" over what is wrong
// with it. Pure; any thread.
Result<GlobSet> compile_globs(const std::vector<std::string>& patterns);

// `name` as a glob that matches exactly that text: each of "[ ] { } * ? ,"
// becomes a class of itself ("[[]", "[*]"…). Used to turn a folder's entry
// names into patterns. Pure; any thread.
std::string escape_glob(std::string_view name);

}  // namespace arvolet
