// Names that a service's objects get inside an environment.
#pragma once

#include <string>
#include <string_view>

namespace tovra::spec {

// Longest name of a Kubernetes object.
inline constexpr std::size_t kMaxObjectName = 63;
// Longest environment name.
inline constexpr std::size_t kMaxEnvironmentName = 20;

// name + "-preview-" + environment when that fits in 63 bytes; otherwise
// the service name cut (trailing dashes dropped) to leave room for "-",
// the first 6 hex digits of the SHA-256 of the service name, and the suffix.
// api in preview: api-preview-preview.
std::string ObjectName(std::string_view name, std::string_view environment);

// ObjectName + "." + domain (one leading dot of the domain dropped), or ""
// when domain is empty.
std::string PublicHost(std::string_view name, std::string_view environment, std::string_view domain);

// Lowercase letters, digits and dashes, no dash at either end, at most 20 long.
bool ValidEnvironmentName(std::string_view name);

}  // namespace tovra::spec
