/*
 * Builds a throwaway chain of two certificates in memory and hands it out as PEM text. The
 * authority is made first and signs itself; the server certificate then takes its issuer name, key
 * identifier and signature from it. Nothing touches the disk, and OpenSSL objects are freed by
 * their unique_ptr owners.
 */
#include "support/test_tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace arvolet::test {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

std::string pem_of(auto write, auto* object) {
  std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(BIO_new(BIO_s_mem()), &BIO_free_all);
  if (!write(bio.get(), object)) throw std::runtime_error("PEM write failed");
  char* data = nullptr;
  // The pointer is into the BIO's own memory, so the string must copy it before `bio` goes.
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// A certificate for `subject`, issued by `issuer` (itself when null) and signed with `signer`.
Cert make_cert(const char* subject, EVP_PKEY* key, X509* issuer, EVP_PKEY* signer, long serial,
               std::initializer_list<std::pair<int, const char*>> extensions) {
  Cert cert(X509_new(), &X509_free);
  // The version field counts from zero: 2 means X.509 v3, the version that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Validity begins 60 seconds back, so a clock slightly behind still accepts the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The extension texts are worked out from these two certificates: "hash" digests the subject's
  // public key, so the key must be set before, and "keyid" copies the issuer's subject key
  // identifier.
  X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  for (auto [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("bad certificate extension");
    // X509_add_ext stores a copy, so `ext` is still ours to free.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // The signature covers the fields and extensions above, so it comes last.
  if (!X509_sign(cert.get(), signer, EVP_sha256())) throw std::runtime_error("certificate signing failed");
  return cert;
}

}  // namespace

TestCa make_test_ca() {
  Key ca_key(EVP_EC_gen("P-256"), &EVP_PKEY_free), server_key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  if (!ca_key || !server_key) throw std::runtime_error("key generation failed");
  Cert ca = make_cert("arvolet test CA", ca_key.get(), nullptr, ca_key.get(), 1,
                      {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,keyCertSign,cRLSign"},
                       {NID_subject_key_identifier, "hash"}});
  Cert leaf = make_cert("127.0.0.1", server_key.get(), ca.get(), ca_key.get(), 2,
                        {{NID_basic_constraints, "critical,CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_subject_alt_name, "IP:127.0.0.1"},
                         {NID_authority_key_identifier, "keyid"}});
  auto write_cert = [](BIO* b, X509* c) { return PEM_write_bio_X509(b, c) == 1; };
  auto write_key = [](BIO* b, EVP_PKEY* k) {
    return PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  };
  return {pem_of(write_cert, ca.get()), {pem_of(write_cert, leaf.get()), pem_of(write_key, server_key.get())}};
}

}  // namespace arvolet::test
