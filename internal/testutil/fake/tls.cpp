/*
 * Makes throwaway certificates with OpenSSL and keeps them as PEM text, plus two files in a fresh
 * temporary folder. The TestCA constructor drives it: each identity gets its own key from
 * newKey(), makeCert() fills in and signs the certificate, and certPem() and keyPem() turn the
 * pair into strings. An authority has to exist before the certificates it issues, since its name
 * and key go into them. A failed step throws std::runtime_error, for OpenSSL calls by way of
 * fail().
 */
#include "internal/testutil/fake/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovra::testutil {
namespace {

// With these deleters unique_ptr owns the OpenSSL objects, so they are freed even when check() or
// fail() throws halfway.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// Takes the oldest entry off this thread's OpenSSL error queue; with an empty queue the message
// ends in "unknown error".
[[noreturn]] void fail(const std::string& what) {
  char reason[256] = "unknown error";
  if (unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, reason, sizeof reason);
  throw std::runtime_error("test certificates: " + what + ": " + reason);
}

// Tests for <= 0 rather than != 1 because some calls return a size on success: X509_sign() the
// signature length, BIO_read() the bytes read.
void check(int ok, const std::string& what) {
  if (ok <= 0) fail(what);
}

// P-256 keys: quick to make, and every TLS stack in use accepts them.
Key newKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) fail("generate key");
  return key;
}

enum class Kind { kAuthority, kServer };

// A certificate for key, signed by issuer (or by itself when issuer is null).
Cert makeCert(EVP_PKEY* key, const char* commonName, Kind kind, X509* issuer, EVP_PKEY* issuerKey, long serial,
              const char* names = "IP:127.0.0.1,IP:::1,DNS:localhost", bool expired = false) {
  Cert cert(X509_new());
  if (!cert) fail("new certificate");
  X509* x = cert.get();
  check(X509_set_version(x, X509_VERSION_3), "set version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(x), serial), "set serial");
  // An hour back, against clocks a little apart.
  long start = expired ? -2L * 24 * 3600 : -3600, end = expired ? -24L * 3600 : 7L * 24 * 3600;
  // Offsets are seconds from now: normally -3600 to 604800, or with expired -172800 to -86400, a
  // window that closed a day ago.
  if (X509_gmtime_adj(X509_getm_notBefore(x), start) == nullptr) fail("set start");
  if (X509_gmtime_adj(X509_getm_notAfter(x), end) == nullptr) fail("set end");
  check(X509_set_pubkey(x, key), "set public key");
  // Points into the certificate, so the entries below change it directly. They must be added
  // before the issuer is set, because a self-signed certificate copies this name as its issuer.
  X509_NAME* name = X509_get_subject_name(x);
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("tovra tests"), -1,
                                   -1, 0),
        "set organisation");
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                   0),
        "set common name");
  check(X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name), "set issuer");

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Extension values are derived from these two certificates: "hash" needs the public key set
  // above, and "keyid:always" reads the issuer's subject key identifier, so an authority must
  // carry one.
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
  auto extend = [&](int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) fail(std::string("make extension ") + OBJ_nid2sn(nid));
    // X509_add_ext() stores a copy, so ext still has to be freed here, and before check() can
    // throw.
    int ok = X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
    check(ok, "add extension");
  };
  if (kind == Kind::kAuthority) {
    extend(NID_basic_constraints, "critical,CA:TRUE");
    extend(NID_key_usage, "critical,keyCertSign,cRLSign");
    extend(NID_subject_key_identifier, "hash");
  } else {
    extend(NID_basic_constraints, "critical,CA:FALSE");
    extend(NID_key_usage, "critical,digitalSignature,keyEncipherment");
    extend(NID_ext_key_usage, "serverAuth");
    extend(NID_subject_alt_name, names);
    extend(NID_subject_key_identifier, "hash");
    if (issuer != nullptr) extend(NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers the fields and extensions set above. Without
  // issuerKey the certificate's own key signs, so issuer and issuerKey must be given together or
  // both be null.
  check(X509_sign(x, issuerKey != nullptr ? issuerKey : key, EVP_sha256()), "sign certificate");
  return cert;
}

// Empties a memory BIO with one read of its pending size. An empty BIO skips the read, whose
// result check() would take for a failure.
std::string drain(BIO* bio) {
  std::string out(BIO_ctrl_pending(bio), '\0');
  if (!out.empty()) check(BIO_read(bio, out.data(), static_cast<int>(out.size())), "read PEM");
  return out;
}

std::string certPem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert), "write certificate");
  return drain(bio.get());
}

std::string keyPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "write key");
  return drain(bio.get());
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  // Flushing first brings out write errors that would otherwise stay hidden in the stream's
  // buffer.
  if (!out.flush()) throw std::runtime_error("test certificates: cannot write " + path);
}

}  // namespace

TestCA::TestCA() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovra-ca-XXXXXX").string();
  // mkdtemp() overwrites the X's in place, so it needs a writable copy with its own terminating
  // zero.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("test certificates: cannot make a temporary folder");
  dir_ = buffer.data();

  Key caKey = newKey();
  Cert ca = makeCert(caKey.get(), "tovra test authority", Kind::kAuthority, nullptr, nullptr, 1);
  caPem_ = certPem(ca.get());

  Key serverKey = newKey();
  Cert server = makeCert(serverKey.get(), "127.0.0.1", Kind::kServer, ca.get(), caKey.get(), 2);
  server_ = {certPem(server.get()), keyPem(serverKey.get())};

  Key loneKey = newKey();
  Cert lone = makeCert(loneKey.get(), "127.0.0.1", Kind::kServer, nullptr, nullptr, 3);
  untrusted_ = {certPem(lone.get()), keyPem(loneKey.get())};

  Key expiredKey = newKey();
  Cert old = makeCert(expiredKey.get(), "127.0.0.1", Kind::kServer, ca.get(), caKey.get(), 4,
                      "IP:127.0.0.1,IP:::1,DNS:localhost", true);
  expired_ = {certPem(old.get()), keyPem(expiredKey.get())};

  Key otherKey = newKey();
  Cert other = makeCert(otherKey.get(), "other.example", Kind::kServer, ca.get(), caKey.get(), 5, "DNS:other.example");
  otherHost_ = {certPem(other.get()), keyPem(otherKey.get())};

  // This second authority's certificate is not kept; only the identity it signs is.
  Key strangerKey = newKey();
  Cert stranger = makeCert(strangerKey.get(), "another authority", Kind::kAuthority, nullptr, nullptr, 6);
  Key foreignKey = newKey();
  Cert foreign = makeCert(foreignKey.get(), "127.0.0.1", Kind::kServer, stranger.get(), strangerKey.get(), 7);
  unknownIssuer_ = {certPem(foreign.get()), keyPem(foreignKey.get())};

  caFile_ = dir_ + "/ca.pem";
  writeFile(caFile_, caPem_);
  garbageFile_ = dir_ + "/garbage.pem";
  writeFile(garbageFile_, "this is not a certificate\nnor is this line\n");
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TestCA::~TestCA() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace tovra::testutil
