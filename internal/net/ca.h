// The certificate authority file that a user may add to the system's roots.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace tovra::net {

// The certificates of pem that parse, written again as PEM. Blocks that do
// not parse (broken, cut short, or not a certificate) are skipped.
std::string ParseableCertificates(std::string_view pem);

// The largest CA file read; system bundles are about 200 KiB.
inline constexpr std::size_t kMaxCAFile = 4 << 20;

// Reads the CA file at path (shown as caFile in messages) and returns its
// parseable certificates as PEM. Fails with "read CA file <caFile>: <cause>"
// when it cannot be read or is not a regular file of at most kMaxCAFile
// bytes (nothing is read then), and with "<caFile> holds no PEM certificate that
// could be parsed" when not one certificate of it parses.
Result<std::string> ReadCAFile(const std::string& caFile, const std::string& path);

}  // namespace tovra::net
