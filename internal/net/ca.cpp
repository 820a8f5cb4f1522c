#include "internal/net/ca.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <vector>

#include "internal/sys/files.h"

namespace tovra::net {
namespace {

// Where each block starts. A block cut short may run into the next one on
// the same line, so a start is not looked for at line starts only.
std::vector<size_t> blockStarts(std::string_view pem) {
  std::vector<size_t> starts;
  constexpr std::string_view kBegin = "-----BEGIN ";
  for (size_t at = pem.find(kBegin); at != std::string_view::npos; at = pem.find(kBegin, at + 1)) {
    starts.push_back(at);
  }
  return starts;
}

}  // namespace

std::string ParseableCertificates(std::string_view pem) {
  std::string out;
  std::vector<size_t> starts = blockStarts(pem);
  for (size_t i = 0; i < starts.size(); ++i) {
    // Each block is read alone, up to where the next begins, so that one
    // cut short cannot swallow the one after it.
    size_t end = i + 1 < starts.size() ? starts[i + 1] : pem.size();
    std::string_view block = pem.substr(starts[i], end - starts[i]);
    BIO* in = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
    if (in == nullptr) continue;
    X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    if (cert == nullptr) continue;
    BIO* written = BIO_new(BIO_s_mem());
    if (written != nullptr && PEM_write_bio_X509(written, cert) == 1) {
      char* data = nullptr;
      long size = BIO_get_mem_data(written, &data);
      if (size > 0) out.append(data, static_cast<size_t>(size));
    }
    BIO_free(written);
    X509_free(cert);
  }
  ERR_clear_error();  // the blocks that did not parse left their errors
  return out;
}

Result<std::string> ReadCAFile(const std::string& caFile, const std::string& path) {
  // Read as the configuration is: a FIFO, a device or a huge file fails at once.
  auto data = sys::ReadRegularFile(path, kMaxCAFile);
  if (!data.ok()) return data.error().wrap("read CA file " + caFile + ": ");
  std::string pem = ParseableCertificates(*data);
  if (pem.empty()) return Error(caFile + " holds no PEM certificate that could be parsed");
  return pem;
}

}  // namespace tovra::net
