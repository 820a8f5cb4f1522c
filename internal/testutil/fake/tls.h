// Certificates made at test time: a certificate authority that a CA file can
// vouch for, a server certificate it signs, and the bad cases (a certificate
// nobody vouches for, a file with no certificate in it).
#pragma once

#include <string>

namespace tovra::testutil {

// A server's certificate chain and private key, both PEM.
struct TlsIdentity {
  std::string certPem;
  std::string keyPem;
};

class TestCA {
 public:
  // Makes the authority and its server certificate (for 127.0.0.1, ::1 and
  // localhost) and writes the files into a temporary folder of its own.
  // Throws std::runtime_error when OpenSSL fails.
  TestCA();
  ~TestCA();
  TestCA(const TestCA&) = delete;
  TestCA& operator=(const TestCA&) = delete;

  // The authority's certificate as a PEM file, for --ca-file.
  const std::string& caFile() const { return caFile_; }
  const std::string& caPem() const { return caPem_; }
  // The server certificate signed by the authority, with its key.
  const TlsIdentity& server() const { return server_; }
  // A self-signed server certificate for the same names that no CA file vouches for.
  const TlsIdentity& untrusted() const { return untrusted_; }
  // Signed by the authority but refused: one that expired yesterday, one for
  // the name other.example only.
  const TlsIdentity& expired() const { return expired_; }
  const TlsIdentity& otherHost() const { return otherHost_; }
  // For the loopback names, signed by another authority that nobody trusts.
  const TlsIdentity& unknownIssuer() const { return unknownIssuer_; }
  // A file that holds text but no PEM block.
  const std::string& garbageFile() const { return garbageFile_; }
  // The folder holding the files above.
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string caPem_;
  std::string caFile_;
  std::string garbageFile_;
  TlsIdentity server_;
  TlsIdentity untrusted_;
  TlsIdentity expired_;
  TlsIdentity otherHost_;
  TlsIdentity unknownIssuer_;
};

}  // namespace tovra::testutil
