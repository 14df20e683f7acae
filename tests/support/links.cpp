#include "support/links.h"

#include <gtest/gtest.h>

#include <iostream>

#include "platform/platform.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace arvolet::test {

namespace {

// Why no link of one kind or the other can be made here; empty when both
// were made and found there as links.
std::string probe() {
  TempDir dir;
  dir.write("file", "x");
  dir.write("folder/inner", "y");
  for (const char* kind : {"file", "folder"}) {
    const std::filesystem::path link = dir / (std::string("to-") + kind);
    if (std::string why = try_make_link(dir / kind, link); !why.empty())
      return std::string("no link to a ") + kind + " can be made here: " + why;
    auto made = platform::entry_kind(link);
    if (!made || *made != platform::EntryKind::Link)
      return std::string("the system said it made a link to a ") + kind + ", and none is there";
  }
  if (read_file(dir / "to-folder" / "inner") != "y") return "a link to a folder made here leads nowhere";
  return {};
}

const std::string& probed() {
  static const std::string why = probe();
  return why;
}

}  // namespace

bool links_work() { return probed().empty(); }

std::string why_no_links() { return probed() + (under_wine() ? " (Wine 8 makes no links)" : ""); }

bool is_link(const std::filesystem::path& path) {
  auto kind = platform::entry_kind(path);
  return kind && *kind == platform::EntryKind::Link;
}

bool link_rows_run() {
  if (links_work()) return true;
  static std::string noted;  // the case that was told already
  const testing::TestInfo* running = testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = running ? std::string(running->test_suite_name()) + "." + running->name() : "";
  if (noted != name) {
    noted = name;
    std::cout << "[  ROWS    ] the rows with links are passed over: " << why_no_links() << std::endl;
  }
  return false;
}

void make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (std::string why = try_make_link(target, link); !why.empty())
    ADD_FAILURE() << "no link made at " << link << ": " << why;
}

}  // namespace arvolet::test
