// Variable values resolved for one environment: fixed text, templates filled
// in from what the environment knows, or a whole reference to a key of the
// application's Secret.
//
// Every value is parsed as the template "v" with a missing map key as an
// error; no functions are added to the engine's own.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/base/result.h"
#include "internal/template/template.h"
#include "internal/template/value.h"
#include "pkg/tovraspec/envfile.h"
#include "pkg/tovraspec/problems.h"
#include "pkg/tovraspec/spec.h"

namespace tovra::spec {

// One service of an environment as the caller knows it.
struct ServiceInfo {
  std::int32_t port = 0;  // 0 when unknown
  bool public_ = false;
  std::string dns_name;  // the service's network object when it is not named after the service
};

// What an environment supplies to its templates.
struct Context {
  std::string environment;
  std::string owner;
  std::string branch;
  std::string commit;
  std::string namespace_;
  std::string domain;  // preview domain; empty when the installation has none
  std::map<std::string, ServiceInfo> services;  // what the environment deploys
  std::string secret_name;  // the application's Secret; empty when it has none
  std::map<std::string, std::string> dropped;  // service to the profile that was not chosen
};

// One service as a template sees it: only the members Name, Host, Port,
// Internal and URL are reachable. Host is ObjectName of the DNS name (or of
// the name) in the environment; Internal is "http://" + Host (+ ":" + port
// when there is one); URL is "https://" + PublicHost of the name, and fails
// without a domain or for a service that is not public.
class Ref : public tpl::Object {
 public:
  Ref(std::string name, const ServiceInfo& info, std::string environment, std::string domain);

  const std::string& Name() const { return name_; }
  const std::string& Host() const { return host_; }
  std::int32_t Port() const { return port_; }
  const std::string& Internal() const { return internal_; }
  Result<std::string> URL() const;

  std::string_view TypeName() const override { return "tovraspec.Ref"; }
  tpl::Member Find(std::string_view name) const override;
  // {name dnsName environment domain port public}
  void Print(std::string& out) const override;

 private:
  std::string name_, dns_name_, environment_, domain_;
  std::int32_t port_;
  bool public_;
  std::string host_, internal_, url_, url_error_;
};

// The data of every template: Environment, Owner, Branch, Commit, Namespace,
// Domain, and Service, a map from service name to Ref.
class templateData : public tpl::Object {
 public:
  explicit templateData(const Context& context);

  std::string_view TypeName() const override { return "tovraspec.templateData"; }
  tpl::Member Find(std::string_view name) const override;
  void Print(std::string& out) const override;

  // The value to execute templates on; valid while this object lives.
  tpl::Value value() const { return tpl::Value::ObjectView(*this); }

 private:
  std::string environment_, owner_, branch_, commit_, namespace_, domain_;
  tpl::Map services_;
};

// A container environment variable in the Kubernetes shape: a plain value,
// or a key of a Secret (valueFrom.secretKeyRef with name and key).
struct SecretKeyRef {
  std::string name;
  std::string key;
  friend bool operator==(const SecretKeyRef&, const SecretKeyRef&) = default;
};
struct EnvVar {
  std::string name;
  std::string value;
  // Shared, and null for a plain value: a long list of plain values costs
  // no room for the reference.
  std::shared_ptr<const SecretKeyRef> secret;

  static EnvVar Plain(std::string name, std::string value) { return {std::move(name), std::move(value), {}}; }
  static EnvVar FromSecret(std::string name, std::string secret, std::string key) {
    return {std::move(name), {}, std::make_shared<const SecretKeyRef>(SecretKeyRef{std::move(secret), std::move(key)})};
  }
  friend bool operator==(const EnvVar& a, const EnvVar& b) {
    return a.name == b.name && a.value == b.value &&
           (a.secret && b.secret ? *a.secret == *b.secret : a.secret == b.secret);
  }
};
// A long list grows block by block, never copied whole into a larger one.
using EnvVars = std::deque<EnvVar>;
// {"name":..,"value":..} (value left out when empty) or
// {"name":..,"valueFrom":{"secretKeyRef":{"name":..,"key":..}}}.
nlohmann::ordered_json ToJSON(const EnvVar& var);

// value filled in from data; a value without "{{" is returned unchanged
// without reaching the engine. Fails with the engine's error.
Result<std::string> render(std::string_view value, const tpl::Value& data, const tpl::ExecLimits& limits = {});

// Whether value parses as a template (always, when it holds no "{{");
// otherwise the cleaned message. Nothing is executed.
Status parseTemplate(std::string_view value);

// The engine's error as the user reads it: without the template's name and
// line 1, and "there is no service called NAME" for a missing map key.
std::string cleanTemplateError(std::string_view message);
std::string cleanTemplateError(const Error& error);

// One variable: literal values pass unchanged; a whole secret reference
// becomes a Secret key (failing without a Secret); a secret inside other
// text fails; anything else is rendered. Failures begin with name and ": "
// and carry the kind of finding they make in Resolve.
Result<EnvVar> resolveVar(const std::string& name, const std::string& value, bool literal, const Context& context,
                          const tpl::Value& data, const tpl::ExecLimits& limits = {});

// Each service's variables: the common ones, then its section's over them
// (same name replaced in place, new ones appended). Services without any
// variable have no entry. Problems: common failures, then per service in
// name order its refusals and failures, then warnings for sections that name
// no service of the environment. env is used up as it is resolved, so that
// the variables and their values are not all held twice: pass it with
// std::move when it is not needed after.
//
// Limits bound what one call keeps: findings past limits.findings are only
// counted (Problems::Add), and once the names and values of every service's
// list come to more than limits.valueBytes, resolving stops and one more
// error says where. Each value's templates may write valueOutput bytes and do
// valueWork bytes of work (tpl::ExecLimits); once all of them together have
// done totalWork, resolving stops with an error that names the variable.
struct ResolvedEnv {
  std::map<std::string, EnvVars> env;
  Problems problems;
};
inline constexpr std::size_t kMaxValueBytes = 64 << 20;
struct ResolveLimits {
  std::size_t findings = kMaxFindings;
  std::size_t valueBytes = kMaxValueBytes;
  std::size_t valueOutput = 1 << 20;
  std::size_t valueWork = 16 << 20;
  std::size_t totalWork = 256 << 20;
};
ResolvedEnv Resolve(Env env, const Context& context, const ResolveLimits& limits = {});

// Each built service's build arguments, rendered (secrets refused).
struct ResolvedArgs {
  std::map<std::string, std::map<std::string, std::string>> args;
  Problems problems;
};
ResolvedArgs ResolveBuildArgs(const Spec& spec, const Context& context);
ResolvedArgs ResolveBuildArgs(const std::optional<Spec>& spec, const Context& context);

// Each migrating service's migration variables.
ResolvedEnv ResolveMigrateEnv(const Spec& spec, const Context& context);
ResolvedEnv ResolveMigrateEnv(const std::optional<Spec>& spec, const Context& context);

}  // namespace tovra::spec
