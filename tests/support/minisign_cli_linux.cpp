#include "support/minisign_cli.h"

#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.h"

namespace arvolet::test {

namespace {

// Single quotes for the shell; our test paths hold none.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
    throw std::runtime_error("minisign failed: " + command);
}

MinisignPair pair_of(const std::filesystem::path& pub, const std::filesystem::path& sec) {
  MinisignPair pair{read_file(pub), {}, sec};
  std::size_t line = pair.public_file.find('\n');
  pair.public_line = pair.public_file.substr(line + 1);
  while (!pair.public_line.empty() && pair.public_line.back() == '\n') pair.public_line.pop_back();
  return pair;
}

}  // namespace

MinisignPair minisign_keygen(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::path pub = dir / (name + ".pub"), sec = dir / (name + ".key");
  run("minisign -G -f -W -p " + quoted(pub.string()) + " -s " + quoted(sec.string()));
  return pair_of(pub, sec);
}

MinisignPair minisign_public_of(const std::filesystem::path& secret) {
  TempDir dir;
  const std::filesystem::path pub = dir.path() / "key.pub";
  run("minisign -R -s " + quoted(secret.string()) + " -p " + quoted(pub.string()));
  return pair_of(pub, secret);
}

std::string minisign_sign(const std::filesystem::path& secret, const std::filesystem::path& file,
                          const std::string& trusted_comment, bool legacy) {
  std::filesystem::path sig = file;
  sig += ".minisig";
  run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " + quoted(secret.string()) + " -m " + quoted(file.string()) +
      " -x " + quoted(sig.string()) + " -t " + quoted(trusted_comment));
  return read_file(sig);
}

}  // namespace arvolet::test
