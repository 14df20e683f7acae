// The stand-in java against the JDK's: each command line, run by both in the
// same fresh folder, gives the same output, exit status and files. Where the
// JVM prints an exception's trace, the stand-in prints its first line.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fake_loaders.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#ifdef ARVOLET_JDK_JAVA

namespace arvolet {
namespace {

namespace fs = std::filesystem;

struct Case {
  std::string name;
  std::vector<std::string> args;  // "{game}", "{agent}", "{installer}" and "{dir}" stand for their paths
  std::string cwd = "";           // below the folder
  std::map<std::string, std::string> env = {};
};

// What a run left: its output, status and every file of its folder.
struct Outcome {
  test::ProgramRun run;
  std::map<std::string, std::string> files;
};

std::string replaced(std::string text, const std::map<std::string, std::string>& names) {
  for (const auto& [name, value] : names)
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
  return text;
}

// Runs the case in `dir`, made afresh: the installer jar `installer` for one
// loader, its properties in a folder as well (written the ways
// Properties.load reads), a jar that is none and a file.
Outcome run_case(const fs::path& java, const Case& c, const fs::path& dir, const std::string& installer) {
  fs::remove_all(dir);
  test::put(dir / "ws/installer.jar", installer);
  fs::create_directories(dir / "ws/.installers");
  test::put(dir / "props/fake-installer.properties",
            "# a comment \\\n  ! another\n\nid = loader\\u0041-\\\n    1\r\ninheritsFrom:1.20.1\r\n"
            "libraries org/Я/z/3/z-3.jar,\\\n  c/d.jar\ndocument=true\nexit=0");
  test::put(dir / "broken.jar", "not an archive");
  test::put(dir / "data.txt", "some bytes");
  const std::map<std::string, std::string> names = {{"{game}", ARVOLET_FAKE_GAME_JAR},
                                                    {"{agent}", ARVOLET_FAKE_AGENT_JAR},
                                                    {"{installer}", ARVOLET_FAKE_INSTALLER_JAR},
                                                    {"{dir}", dir.string()}};
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(replaced(a, names));
  Outcome outcome;
  outcome.run = test::run_program(java, args, dir / c.cwd, c.env);
  for (const std::string& path : test::files_below(dir)) outcome.files[path] = test::read_file(dir / path);
  return outcome;
}

// The first line of a JVM's trace, the whole text otherwise.
std::string without_trace(const std::string& err) {
  if (!err.starts_with("Exception in thread \"main\" ")) return err;
  return err.substr(0, err.find('\n') + 1);
}

TEST(FakeJava, RunsTheJarsAsTheJdkDoes) {
  const Case cases[] = {
      {"escapes and bytes",
       {"-jar", "{game}", R"(fg:out=a\r\nb\x00\xff\q\\\;Привет\)", R"(fg:err=e\t\n)", "fg:args", "fg:exit=3"}},
      {"a game command line",
       {"-Xmx1G", "-XX:+UseG1GC", "--add-opens", "java.base/java.lang=ALL-UNNAMED", "-Da=1", "-Db", "-Da=2",
        "-Dfakegame.script=prop=a;prop=b;prop=c;prop=java.class.path;args;cwd", "-cp",
        "missing.jar:broken.jar:{game}", "FakeGame", "--username", "fg:out=not an op"}},
      {"the script from the environment",
       {"-jar", "{game}", "fg:out=first\n"},
       "",
       {{"FAKEGAME_SCRIPT", R"(out=a\;b\n;file=data.txt;file=nothing;file=.;file=ws/installer.jar)"}}},
      {"lines", {"-jar", "{game}", "fg:lines=3,20", "fg:lines=2", "fg:lines=0", "fg:lines=4,70000", "fg:lines=2,"}},
      {"an exception halfway", {"-jar", "{game}", "fg:out=before", "fg:lines=1,x", "fg:out=after"}},
      {"an unknown op", {"-Dfakegame.script=out=a;;out=b", "-jar", "{game}"}},
      {"a short escape", {"-jar", "{game}", "fg:out=ok", R"(fg:out=\x4)"}},
      {"closed streams", {"-jar", "{game}", "fg:out=before\n", "fg:close", "fg:out=after", "fg:err=e", "fg:exit=4"}},
      {"a write after the close", {"-jar", "{game}", "fg:close", "fg:lines=1"}},
      {"an exit code past a byte", {"-jar", "{game}", "fg:exit=300"}},
      {"a wait for a file there", {"-jar", "{game}", "fg:wait-file=data.txt", "fg:sleep=1", "fg:prop=", "fg:out=x"}},
      {"agents",
       {"-javaagent:{agent}=http://a=b", "-javaagent:{agent}", "-Dauthlibinjector.z=1", "-Dauthlibinjector.a",
        "-Dother=2", "-jar", "{game}", "fg:out=game"}},
      {"a missing agent", {"-javaagent:missing.jar", "-jar", "{game}"}},
      {"an agent without Premain-Class", {"-javaagent:{game}", "-jar", "{game}"}},
      {"a class that is not there", {"-javaagent:{agent}", "-cp", "{agent}:broken.jar", "FakeGame"}},
      {"a class without main", {"-cp", "{agent}", "FakeAgent"}},
      {"a missing jar", {"-jar", "missing.jar"}},
      {"a broken jar", {"-jar", "broken.jar"}},
      {"a jar without Main-Class", {"-javaagent:{agent}=x", "-jar", "{agent}"}},
      {"an installer run", {"-jar", "{dir}/ws/installer.jar", "--installClient", "{dir}/ws"}, "ws/.installers"},
      {"an installer run twice over", {"-jar", "{dir}/ws/installer.jar", "--installClient", "{dir}//ws/"},
       "ws/.installers"},
      {"an installer's properties from a folder",
       {"-cp", "{dir}/props:{installer}", "FakeInstaller", "--installClient", "{dir}/ws"}, "ws/.installers"},
      {"an installer without properties", {"-jar", "{installer}", "--installClient", "{dir}/ws"}, "ws/.installers"},
      {"an installer in another folder", {"-jar", "{dir}/ws/installer.jar", "--installClient", "{dir}/ws"}},
      {"an installer with a relative folder", {"-jar", "{dir}/ws/installer.jar", "--installClient", "ws"}},
      {"an installer with wrong arguments", {"-jar", "{dir}/ws/installer.jar", "--install", "{dir}/ws", "x"}},
      {"the version", {"-Da=1", "-version"}},
  };
  // Made once: the archive's times would differ from one making to the next.
  const std::string installer = test::fake_installer_jar(
      {"forge-1.20.1-47.2.0", "1.20.1", {"net/x/lib/1.0/lib-1.0.jar", " a/b.jar "}, {"net/x/tool/2/tool-2.jar"}, true, 3});
  test::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome jdk = run_case(ARVOLET_JDK_JAVA, c, tmp / "run", installer);
    const Outcome fake = run_case(ARVOLET_FAKE_JAVA, c, tmp / "run", installer);
    EXPECT_EQ(fake.run.status, jdk.run.status);
    EXPECT_EQ(fake.run.out, jdk.run.out);
    EXPECT_EQ(fake.run.err, without_trace(jdk.run.err));
    EXPECT_EQ(fake.files, jdk.files);
  }
}

}  // namespace
}  // namespace arvolet

#endif  // ARVOLET_JDK_JAVA
