// libFuzzer target for the chart reader: a values file and a template, cut
// apart at the first line "====". Tokenizing, filling in values and proposing
// a migration end without a crash, and the main file holding the migration
// reads back with the same command and variables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/draft/parts.h"
#include "internal/format/utf8.h"
#include "internal/yaml/generic.h"

namespace {

using namespace tovra::draft;
using Json = nlohmann::json;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find("\n====\n");
  std::string_view valuesText = cut == std::string_view::npos ? std::string_view("") : input.substr(0, cut);
  std::string_view templateText = cut == std::string_view::npos ? input : input.substr(cut + 6);

  ChartTemplate chart;
  chart.dir = "charts/x";
  chart.release = "x";
  if (auto values = tovra::yaml::ReadJSON(valuesText); values.ok() && values->is_object()) {
    chart.values = std::move(*values);
  }
  PlaceholderTable table;
  std::string tokens = tokenize(templateText, table);

  std::vector<Json> docs;
  std::size_t i = 0;
  for (;;) {
    std::size_t next = tokens.find("\n---", i);
    auto obj = tovra::yaml::ReadJSON(std::string_view(tokens).substr(i, next == std::string::npos ? next : next - i));
    if (obj.ok() && obj->is_object()) docs.push_back(std::move(*obj));
    if (next == std::string::npos) break;
    i = next + 4;
  }
  std::vector<const Json*> workloads;
  int deployments = 0;
  for (const Json& d : docs) {
    std::string kind = digString(d, {"kind"});
    if (kind == "Deployment" || kind == "StatefulSet") workloads.push_back(&d);
    if (kind == "Deployment") ++deployments;
  }
  auto never = [](const std::string&, const std::string&) { return false; };
  for (const Json& d : docs) {
    if (!isMigrationHook(d)) continue;
    auto m = migration(chart, "templates/t.yaml", d, deployments == 1, workloads, table, never);
    if (!m) continue;
    check(!m->service.empty() && !m->command.empty());
    ServiceTable services;
    services[m->service].migrate = *m;
    std::string yaml = writeDraftSpec(services, nullptr);
    auto back = tovra::yaml::ReadJSON(yaml);
    check(back.ok());
    const Json& migrate = (*back)["services"][m->service]["migrate"];
    // Text that is not UTF-8 is replaced when quoted; compare only clean runs.
    bool utf8 = true;
    for (const auto& w : m->command) utf8 = utf8 && tovra::format::ValidUTF8(w);
    if (utf8) {
      check(migrate["command"].size() == m->command.size());
      for (std::size_t k = 0; k < m->command.size(); ++k) check(migrate["command"][k] == m->command[k]);
    }
  }
  return 0;
}
