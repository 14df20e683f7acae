// Links made by the tests through the system itself: symbolic links on
// Linux; on Windows symbolic links (CreateSymbolicLinkW, which needs
// developer mode or the right to make them) and, for a folder, junctions,
// which need no right. Each is checked to be there: Wine 8 answers that it
// made a symbolic link and makes none, and makes no junction either.
#pragma once

#include <filesystem>
#include <string>

namespace arvolet::test {

// True once a link to a file and one to a folder could be made in a
// temporary folder and were found there as links (asked once, then
// remembered). Any thread.
bool links_work();

// Why links_work() is false, for a skip: the system's answer, and whether
// this is Wine. Any thread.
std::string why_no_links();

// Makes a link at `link` that names `target` as written (relative to the
// link's folder, or absolute): a symbolic link, or on Windows a junction
// when `target` is a folder that exists (its target made absolute). The
// link's folder must exist. Fails the running case when none is made.
void make_link(const std::filesystem::path& target, const std::filesystem::path& link);

// How Windows links to a folder: by a junction, which make_link uses, or by
// a symbolic link to a folder. Linux makes a symbolic link either way.
enum class FolderLink { Junction, Symbolic };

// Makes the link as make_link does, a link to a folder in the form asked;
// the system's reason when it made none (nothing is left at `link` then),
// empty once a link is there.
std::string try_make_link(const std::filesystem::path& target, const std::filesystem::path& link,
                          FolderLink folder = FolderLink::Junction);

// True when a link is at `path`, itself, whatever it names: asked of the
// platform, since mingw's std::filesystem follows it. Any thread.
bool is_link(const std::filesystem::path& path);

// True when the rows of a case that need a link can run; otherwise says so
// once per case on standard output, with why_no_links(), and the case
// passes over those rows alone. Test threads.
bool link_rows_run();

}  // namespace arvolet::test

// Skips the running case where no link can be made (in a test file, which
// has GoogleTest).
#define ARVOLET_SKIP_WITHOUT_LINKS() \
  if (!::arvolet::test::links_work()) GTEST_SKIP() << ::arvolet::test::why_no_links()
