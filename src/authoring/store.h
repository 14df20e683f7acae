// The content-addressed objects of one build run: every file a pack serves
// from its own host lies at "objects/<first two hex digits>/<sha1>" below the
// pack base, however many profiles and paths refer to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace arvolet {

// Where an object's bytes come from: the first file registered under its SHA-1.
struct StoredObject {
  std::filesystem::path source;
  std::uint64_t size = 0;
  bool operator==(const StoredObject&) const = default;
};

// The objects of one run, shared by every profile the run builds. Made by the
// caller before the first profile; one task at a time.
struct BuildOutput {
  // Where objects are copied (objects_dir/xx/<sha1>); none: record only.
  std::optional<std::filesystem::path> objects_dir;
  // Every object of the run by its SHA-1 (40 lowercase hex digits), in byte
  // order of the SHA-1: the console tool's keep set, publishing's upload list.
  std::map<std::string, StoredObject> objects;
  // Sizes of the distinct objects registered in this run.
  std::uint64_t total_bytes = 0;
  // Sizes of the files actually copied into objects_dir in this run.
  std::uint64_t new_bytes = 0;
};

// "objects/{first two characters}/{sha1}", relative to the pack base.
// `sha1` has at least two characters. Pure; any thread.
std::string object_url(std::string_view sha1);

// Registers `source` (whose SHA-1 and size the caller computed) and returns
// its object URL. The first registration of a SHA-1 wins: later ones change
// neither `objects` nor total_bytes. Touches no file. The caller's task.
std::string register_object(BuildOutput& output, const std::filesystem::path& source, const std::string& sha1,
                            std::uint64_t size);

// Makes the object file `sha1` present in `objects_dir`: a target of the
// right size is trusted as it is (answers 0); a missing one, or one whose
// size differs from `size`, is copied from `source` to a temporary name of
// this copy's own beside it (a PendingFile), hashed as it is copied, flushed
// and renamed into place (answers `size`), so the real name never holds a
// partial copy nor bytes of another SHA-1, even while another process copies
// the same object. Removes what killed copies of this object left. Fails
// with the system's message alone when the target's folder cannot be made,
// and with "не удалось скопировать {source}" over the system's message when
// the copy fails or over "файл изменился после подсчёта контрольной суммы: …"
// when the copied bytes differ from `size` or `sha1` (letter case aside);
// the temporary file is removed then. Blocks for the copy; any thread,
// several at once.
Result<std::uint64_t> place_object(const std::filesystem::path& objects_dir, const std::filesystem::path& source,
                                   const std::string& sha1, std::uint64_t size);

// register_object, then with objects_dir set, on every call, place_object
// (a copy's size counts in new_bytes). Fails with place_object's errors; the
// SHA-1 stays registered either way. Blocks for the copy; the caller's task.
Result<std::string> store_object(BuildOutput& output, const std::filesystem::path& source,
                                 const std::string& sha1, std::uint64_t size);

// `path` below `base` as a pack-relative text: `base` stripped from the front
// (the whole path when it does not lie below `base`), the remaining components
// joined with "/" ("." and ".." as themselves), no leading or trailing "/".
// Lexical only: touches no file. UTF-8 (ill-formed bytes pass as they are).
// Pure; any thread.
std::string relative_slash_path(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace arvolet
