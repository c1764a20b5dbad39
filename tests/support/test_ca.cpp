/*
 * Builds a two-level certificate chain with OpenSSL, all within the constructor: a self-signed CA
 * first, then a server certificate signed with the CA's key. The server's certificate and key stay
 * in memory as PEM text, and only the CA certificate goes to disk. The CA's private key is freed
 * when the constructor returns, so an instance cannot issue further certificates.
 */
#include "tests/support/test_ca.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <stdexcept>

namespace velmar::testing {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context tells OpenSSL where computed values come from: "hash" is taken from the key of
// `cert`, "keyid" from `issuer`. For a self-signed certificate both are the same object.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, at the end for -1, so the original is still freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// The result has no issuer, extensions or signature yet; the caller adds these, signing last.
Cert new_cert(EVP_PKEY* key, const char* common_name, long serial) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from one hour ago, which tolerates small clock differences, until seven days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  // OpenSSL takes the name's text as bytes.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name),  // NOLINT(*-reinterpret-cast)
                             -1, -1, 0);
  return cert;
}

std::string pem(const std::function<int(BIO*)>& write) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr && write(bio) == 1, "PEM output");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The bytes belong to the BIO, so they are copied before it is freed.
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

}  // namespace

TestCa::TestCa() {
  Key ca_key = new_key();
  Cert ca = new_cert(ca_key.get(), "VELMAR test CA", 1);
  // Issuer equal to subject makes this a self-signed root.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // The signature covers the extensions, so it comes after them. X509_sign returns the signature's
  // size, or 0 on failure.
  check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "CA signature");

  Key server_key = new_key();
  Cert server = new_cert(server_key.get(), "127.0.0.1", 2);
  // Must equal the CA's subject, or a client cannot link the two certificates.
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // Copied from the CA's subject key identifier, which therefore has to be added to the CA
  // earlier.
  add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
  check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "server signature");

  cert_pem_ = pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); });
  // With no cipher given, the key is written unencrypted and loads without a passphrase.
  key_pem_ =
      pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  const std::string ca_pem = pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });

  ca_file_ = dir_ / "ca.pem";
  test::write_file(ca_file_, ca_pem);
}

const std::string& TestCa::ca_file() const { return ca_file_; }
const std::string& TestCa::server_cert_pem() const { return cert_pem_; }
const std::string& TestCa::server_key_pem() const { return key_pem_; }

}  // namespace velmar::testing
