// A certificate authority made fresh for a test, and a server certificate for
// 127.0.0.1 that it signed: trust ca_pem and the HTTPS FakeHttp is trusted.
#pragma once

#include <string>

#include "support/fake_http.h"

namespace arvolet::test {

struct TestCa {
  std::string ca_pem;   // the authority's certificate
  TlsIdentity server;   // for IP 127.0.0.1, signed by the authority
};

// Makes a new authority and server certificate (P-256, valid for an hour).
// Throws when OpenSSL fails. Any thread.
TestCa make_test_ca();

}  // namespace arvolet::test
