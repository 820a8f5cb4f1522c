// What may be set on a service's public route: the annotation filter and the
// Kubernetes rule for annotation keys.
#pragma once

#include <string>
#include <string_view>

namespace tovra::spec {

// Whether the annotation key=value may be added to a service's public route.
// copied is true for an annotation taken over from another deployment; the
// main file's own are judged with false. When refused, reason completes the
// phrase "cannot be used because "; it is empty when allowed.
struct AnnotationVerdict {
  bool allowed = true;
  std::string reason;
};
AnnotationVerdict IngressAnnotationAllowed(std::string_view key, std::string_view value, bool copied);

// A Kubernetes qualified name: a name part (at most 63 characters, letters
// and digits at both ends, "-", "_" and "." inside), optionally after a
// lowercase DNS subdomain prefix (at most 253 characters) and one "/".
bool isQualifiedName(std::string_view key);

// A lowercase DNS subdomain of at most 253 characters: the names Kubernetes
// gives Deployments and StatefulSets.
bool isSubdomain(std::string_view s);

}  // namespace tovra::spec
