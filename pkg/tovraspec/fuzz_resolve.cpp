// libFuzzer entry point for variable resolution: the input is read as a
// variables file whose values (templates of any shape) are resolved for a
// fixed environment, and as one value rendered on its own. The parse check
// must agree with the engine, and nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/template/template.h"
#include "pkg/tovraspec/envfile.h"
#include "pkg/tovraspec/profiles.h"
#include "pkg/tovraspec/resolve.h"

namespace {

tovra::spec::Context environment(bool dropped) {
  tovra::spec::Context c;
  c.environment = "preview";
  c.owner = "alice@example.test";
  c.branch = "feature/x";
  c.commit = "0000000";
  c.domain = "preview.example.test";
  c.secret_name = "application-secrets";
  c.services["api"] = {8080, false, ""};
  c.services["db"] = {5432, false, "postgresql"};
  c.services["web"] = {3000, true, ""};
  c.services["payments-reconciliation-service-with-a-very-long-name-abcdef"] = {9000, true, ""};
  if (dropped) c.dropped["search"] = "search";
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovra::spec;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Context plain = environment(false);
  static const Context withDropped = environment(true);
  const Context& context = (size % 2 == 0) ? plain : withDropped;

  EnvReading env = ParseEnv(text);
  (void)Resolve(env.env, context);

  const templateData tdata(context);
  tovra::Result<std::string> rendered = render(text, tdata.value());
  tovra::Status parsed = parseTemplate(text);
  bool engineParses =
      tovra::tpl::Template::Parse("v", text, tovra::tpl::Options{.missing_key_error = true}).ok() ||
      text.find("{{") == std::string_view::npos;
  if (parsed.ok() != engineParses) std::abort();
  if (!parsed.ok() && rendered.ok()) std::abort();
  if (!rendered.ok()) (void)cleanTemplateError(rendered.error());
  (void)servicesNamed(text);
  (void)droppedIn(text, withDropped.dropped);
  (void)resolveVar("V", std::string(text), false, context, tdata.value());
  return 0;
}
