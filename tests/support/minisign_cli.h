// Keys and signatures in minisign's formats, for tests of the update
// signature check: made by Debian's minisign program on Linux; on Windows,
// where that program cannot run, by OpenSSL in the same formats.
#pragma once

#include <filesystem>
#include <string>

namespace arvolet::test {

struct MinisignPair {
  std::string public_file;  // the two-line public-key file
  std::string public_line;  // its key line alone
  std::filesystem::path secret;
};

// Makes a key pair without a password in `dir` under the name `name`.
// Throws when minisign fails.
MinisignPair minisign_keygen(const std::filesystem::path& dir, const std::string& name);

// The public half of the unencrypted secret key `secret`, as minisign -R
// writes it. Throws when the key cannot be read.
MinisignPair minisign_public_of(const std::filesystem::path& secret);

// Signs `file` with `secret` and answers the signature file's text: the
// prehashed form, or the legacy one when `legacy`. Throws when minisign fails.
std::string minisign_sign(const std::filesystem::path& secret, const std::filesystem::path& file,
                          const std::string& trusted_comment, bool legacy = false);

}  // namespace arvolet::test
