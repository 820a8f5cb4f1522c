/*
 * Runs the annotation filter and the qualified-name check over two tables of literal cases, each
 * row traced by its name or key so that a failure points at it. The filter's refusal texts are
 * compared whole, so rewording a reason in the filter means changing the constants here as well.
 */
#include "pkg/tovraspec/ingress.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra::spec {
namespace {

constexpr const char* kHostOrTLS = "it sets a host or TLS or the ingress class or makes something outside the namespace";
constexpr const char* kController =
    "it adds a host or configures the shared ingress controller or reaches another namespace";
constexpr const char* kOtherNamespace = "it names a Secret in another namespace";
constexpr const char* kCopied = "it points at a service of the deployment it was copied from";

TEST(IngressAnnotationAllowedTest, Table) {
  struct Case {
    const char* name;
    std::string key, value;
    bool copied;
    const char* reason;  // "" when allowed
  };
  // Rows that could match two rules pin which one wins: auth-tls-secret with the value "ns/x" also
  // looks like a Secret in another namespace, yet must be refused as a controller setting. The
  // auth-url pair differs only in copied, showing that the same key and value can be allowed in
  // the main file and refused when taken over.
  const Case cases[] = {
      {"cert-manager prefix", "cert-manager.io/cluster-issuer", "x", false, kHostOrTLS},
      {"kubernetes.io prefix", "kubernetes.io/ingress.class", "nginx", false, kHostOrTLS},
      {"a prefix must be a prefix", "x.cert-manager.io/issuer", "x", false, ""},
      {"traefik tls without slash", "traefik.ingress.kubernetes.io/router.tls", "true", false, kHostOrTLS},
      {"traefik tls continued", "traefik.ingress.kubernetes.io/router.tls.certresolver", "le", false, kHostOrTLS},
      {"server snippet", "nginx.ingress.kubernetes.io/server-snippet", "", false, kController},
      {"auth tls secret before the slash rule", "nginx.ingress.kubernetes.io/auth-tls-secret", "ns/x", false, kController},
      {"traefik middlewares", "traefik.ingress.kubernetes.io/router.middlewares", "a", false, kController},
      {"secret in another namespace", "example.com/basic-secret", "other/creds", false, kOtherNamespace},
      {"secret in this namespace", "example.com/basic-secret", "creds", false, ""},
      {"auth-url in the main file", "nginx.ingress.kubernetes.io/auth-url", "http://a", false, ""},
      {"auth-url copied", "nginx.ingress.kubernetes.io/auth-url", "http://a", true, kCopied},
      {"default-backend copied", "nginx.ingress.kubernetes.io/default-backend", "svc", true, kCopied},
      {"body size", "nginx.ingress.kubernetes.io/proxy-body-size", "10m", true, ""},
      {"keys are compared exactly", "NGINX.ingress.kubernetes.io/server-snippet", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnnotationVerdict v = IngressAnnotationAllowed(c.key, c.value, c.copied);
    // An empty expected reason stands for an allowed annotation, so one column checks both fields
    // of the verdict.
    EXPECT_EQ(v.allowed, std::string(c.reason).empty());
    EXPECT_EQ(v.reason, c.reason);
  }
}

TEST(QualifiedNameTest, Table) {
  struct Case {
    std::string key;
    bool want;
  };
  const std::string label63(63, 'a');
  // Adds up to exactly the limit: three labels of 63 and three dots make 192, and 61 more make
  // 253. The last label stops at 61 so that one extra "b" gives 254 in total while the label, now
  // 62, is still short enough; only the total length can refuse it.
  const std::string prefix253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  const Case cases[] = {
      {"simple", true},
      {"Mixed_Case.name-1", true},
      {"example.com/name", true},
      {"a/b", true},
      {label63, true},
      {label63 + "a", false},
      {prefix253 + "/x", true},
      {prefix253 + "b/x", false},
      {"", false},
      {"/name", false},
      {"example.com/", false},
      {"a/b/c", false},
      {"with space", false},
      {"-leading", false},
      {"trailing_", false},
      {"Example.com/name", false},
      {"exa_mple.com/name", false},
      {"example..com/name", false},
      {"-example.com/name", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(isQualifiedName(c.key), c.want);
  }
}

}  // namespace
}  // namespace tovra::spec
