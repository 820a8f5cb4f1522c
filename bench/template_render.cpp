// Parse and execute of one typical variable value on one environment's data,
// and the path of a value without "{{", which never reaches the engine.
// Run: build/bench/template_render (built with -DTOVRA_BENCH=ON).
#include <benchmark/benchmark.h>

#include "internal/template/template.h"
#include "pkg/tovraspec/resolve.h"

namespace {

using tovra::spec::Context;
using tovra::spec::ServiceInfo;

// The data behind all three benchmarks. kValue names the db service and the environment, so
// changes to either go together.
Context environment() {
  Context c;
  c.environment = "preview";
  c.owner = "alice@example.test";
  c.branch = "feature/login-form";
  c.commit = "3f2c1e9a7b6d5c4e3f2a1b0c9d8e7f6a5b4c3d2e";
  c.namespace_ = "tovra-preview";
  c.domain = "preview.example.test";
  c.services["api"] = ServiceInfo{8080, false, ""};
  c.services["db"] = ServiceInfo{5432, false, "postgresql"};
  c.services["web"] = ServiceInfo{3000, true, ""};
  c.services["worker"] = ServiceInfo{0, false, ""};
  return c;
}

constexpr const char* kValue = "postgres://app@{{ .Service.db.Host }}:5432/{{ .Environment }}";

// Calls the engine directly and parses anew in each iteration. The data is built before the loop
// and stays out of the time.
void BM_ParseAndExecute(benchmark::State& state) {
  const tovra::spec::templateData data(environment());
  const tovra::tpl::Value value = data.value();
  for (auto _ : state) {
    auto t = tovra::tpl::Template::Parse("v", kValue, tovra::tpl::Options{.missing_key_error = true});
    std::string out;
    // Marks the run as failed, so the time of an error path is not reported as a result.
    if (!t.ok() || !t->Execute(value, out).ok()) state.SkipWithError("render failed");
    // Keeps the compiler from dropping a result that nothing else reads.
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAndExecute);

// The same value through render; the difference from BM_ParseAndExecute is what render adds around
// the engine.
void BM_Render(benchmark::State& state) {
  const tovra::spec::templateData data(environment());
  const tovra::tpl::Value value = data.value();
  for (auto _ : state) {
    auto out = tovra::spec::render(kValue, value);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Render);

// The text has the form of kValue without its actions, so the gap to BM_Render is the price of
// templating.
void BM_RenderPlainText(benchmark::State& state) {
  const tovra::spec::templateData data(environment());
  const tovra::tpl::Value value = data.value();
  for (auto _ : state) {
    auto out = tovra::spec::render("postgres://app@db:5432/preview", value);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderPlainText);

}  // namespace

BENCHMARK_MAIN();
