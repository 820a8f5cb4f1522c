/*
 * Derives the names a service gets inside an environment and checks environment names. PublicHost
 * builds on ObjectName, so a host begins with the object's name, shortened in the same way.
 */
#include "pkg/tovraspec/naming.h"

#include <openssl/evp.h>

#include <algorithm>

#include "pkg/tovraspec/rules.h"
#include "pkg/tovraspec/spec.h"

namespace tovra::spec {
namespace {

// The first six lowercase hex digits of the SHA-256 digest of text.
std::string shortHash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Three bytes give six digits, the high half of each byte first.
  for (int i = 0; i < 3; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::string ObjectName(std::string_view name, std::string_view environment) {
  std::string suffix = "-preview-" + std::string(environment);
  if (name.size() + suffix.size() <= kMaxObjectName) return std::string(name) + suffix;
  // 56 leaves room for "-" and the six digits within 63.
  std::ptrdiff_t keep = 56 - static_cast<std::ptrdiff_t>(suffix.size());
  // Signed, so that a suffix longer than 56 goes below zero and is raised to 1 instead of wrapping
  // around. For "preview" the suffix has 16 bytes and 40 remain.
  keep = std::clamp<std::ptrdiff_t>(keep, 1, static_cast<std::ptrdiff_t>(name.size()));
  std::string_view head = name.substr(0, static_cast<std::size_t>(keep));
  while (!head.empty() && head.back() == '-') head.remove_suffix(1);
  // Hashes the whole name, not the head, so long names with the same beginning stay apart.
  return std::string(head) + "-" + shortHash(name) + suffix;
}

std::string PublicHost(std::string_view name, std::string_view environment, std::string_view domain) {
  if (domain.empty()) return "";
  if (domain[0] == '.') domain.remove_prefix(1);
  return ObjectName(name, environment) + "." + std::string(domain);
}

bool ValidEnvironmentName(std::string_view name) {
  return name.size() <= kMaxEnvironmentName && isName(name);
}

}  // namespace tovra::spec
