// The certificate authority file that a user may add to the system's roots.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace tovra::net {

// The certificates of pem that parse, written again as PEM. Blocks that do
// not parse (broken, cut short, or not a certificate) are skipped.
std::string ParseableCertificates(std::string_view pem);

// Reads the CA file at path (shown as caFile in messages) and returns its
// parseable certificates as PEM. Fails with "read CA file <caFile>: <cause>"
// when it cannot be read, and with "<caFile> holds no PEM certificate that
// could be parsed" when not one certificate of it parses.
Result<std::string> ReadCAFile(const std::string& caFile, const std::string& path);

}  // namespace tovra::net
