/*
 * Decides whether an ingress annotation may be used, and checks the form of subdomains and of keys
 * with an optional prefix. The annotation decision runs through fixed tables from the broadest
 * rule to the narrowest, and the first match supplies the reason. It does not check the form of
 * the key; that is a separate call, which itself relies on the subdomain check for the part before
 * the slash. Nothing is kept between calls except a compiled pattern.
 */
#include "pkg/tovraspec/ingress.h"

#include <re2/re2.h>

#include <array>

#include "pkg/tovraspec/rules.h"
#include "pkg/tovraspec/spec.h"

namespace tovra::spec {
namespace {

// Annotations that would take over a host, TLS, the ingress class, or reach
// outside the environment's namespace.
constexpr std::array<std::string_view, 14> kRefusedPrefixes = {
    "cert-manager.io/",
    "acme.cert-manager.io/",
    "external-dns.alpha.kubernetes.io/",
    "external-dns.kubernetes.io/",
    "kubernetes.io/",
    "ingressclass.kubernetes.io/",
    "alb.ingress.kubernetes.io/",
    "service.beta.kubernetes.io/",
    "networking.gke.io/",
    "ingress.gcp.kubernetes.io/",
    "cloud.google.com/",
    "appgw.ingress.kubernetes.io/",
    "azure.application-gateway/",
    // No slash: the keys that continue it (router.tls.certresolver) go too.
    "traefik.ingress.kubernetes.io/router.tls",
};

// Compared as whole keys, unlike the prefixes above, so other keys under the same controller's
// prefix still pass this table.
constexpr std::array<std::string_view, 9> kRefused = {
    "nginx.ingress.kubernetes.io/server-alias",
    "nginx.ingress.kubernetes.io/server-snippet",
    "nginx.ingress.kubernetes.io/configuration-snippet",
    "nginx.ingress.kubernetes.io/stream-snippet",
    "nginx.ingress.kubernetes.io/auth-snippet",
    "nginx.ingress.kubernetes.io/modsecurity-snippet",
    "nginx.ingress.kubernetes.io/auth-tls-secret",
    "nginx.ingress.kubernetes.io/proxy-ssl-secret",
    "traefik.ingress.kubernetes.io/router.middlewares",
};

// Fine in the main file, but on a copied route they point back at the
// deployment the annotations came from.
constexpr std::array<std::string_view, 5> kCopyRefused = {
    "nginx.ingress.kubernetes.io/auth-url",
    "nginx.ingress.kubernetes.io/auth-signin",
    "nginx.ingress.kubernetes.io/mirror-target",
    "nginx.ingress.kubernetes.io/mirror-host",
    "nginx.ingress.kubernetes.io/default-backend",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view key) {
  for (std::string_view entry : table) {
    if (entry == key) return true;
  }
  return false;
}

}  // namespace

// The total length is checked first, then each piece between dots must pass isName. For "a.b" the
// pieces are "a" and, from index 2, "b", where no further dot ends the loop. A leading, doubled or
// trailing dot hands isName an empty piece.
bool isSubdomain(std::string_view s) {
  if (s.empty() || s.size() > kMaxSubdomain) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view label = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!isName(label)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Accepts "name" or "prefix/name" with a single slash. The 63 limit covers only the name, as the
// prefix has its own in isSubdomain. The pattern's optional group lets a one-character name
// through, while longer ones must begin and end with a letter or digit. Both "/x" and "a/" fail,
// for an empty prefix and an empty name.
bool isQualifiedName(std::string_view key) {
  static const RE2 namePart("^([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]$");
  std::string_view name = key;
  if (std::size_t slash = key.find('/'); slash != std::string_view::npos) {
    if (key.find('/', slash + 1) != std::string_view::npos) return false;
    if (!isSubdomain(key.substr(0, slash))) return false;
    name = key.substr(slash + 1);
  }
  return !name.empty() && name.size() <= 63 && RE2::FullMatch(name, namePart);
}

AnnotationVerdict IngressAnnotationAllowed(std::string_view key, std::string_view value, bool copied) {
  for (std::string_view prefix : kRefusedPrefixes) {
    // Matches only at the start of the key, so "kubernetes.io/" catches
    // "kubernetes.io/ingress.class" but not "nginx.ingress.kubernetes.io/auth-url".
    if (key.starts_with(prefix)) {
      return {false, "it sets a host or TLS or the ingress class or makes something outside the namespace"};
    }
  }
  if (contains(kRefused, key)) {
    return {false, "it adds a host or configures the shared ingress controller or reaches another namespace"};
  }
  // Here the value matters as well: for a key ending in "-secret", "other/creds" is refused and
  // plain "creds" goes on to the next check. Any slash counts, whichever namespace stands before
  // it.
  if (key.ends_with("-secret") && value.find('/') != std::string_view::npos) {
    return {false, "it names a Secret in another namespace"};
  }
  if (copied && contains(kCopyRefused, key)) {
    return {false, "it points at a service of the deployment it was copied from"};
  }
  return {};
}

}  // namespace tovra::spec
