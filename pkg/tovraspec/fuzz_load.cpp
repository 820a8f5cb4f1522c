// libFuzzer entry point for loading a folder: the input is cut at lines of
// "%%" into a main file, a variables file and manifests, written into a small
// repository whose layout the first byte picks. Loading, selecting,
// resolving and the dependency check must never crash or hang, and loading
// without an override always gives a project.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/tovraspec/load.h"
#include "pkg/tovraspec/profiles.h"
#include "pkg/tovraspec/resolve.h"

namespace {

// Created on the first call and then reused for the whole process, since the lambda runs once for
// the static. mkdtemp overwrites the X characters in the pattern's own buffer, so the string
// returned is the real path.
const std::string& root() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-load-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return path;
}

// Parent folders are made first because ofstream creates only the file itself. Binary mode keeps
// the fuzzer's bytes unchanged.
void write(const std::string& relative, std::string_view content) {
  std::filesystem::path p = std::filesystem::path(root()) / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// The pieces are views into the input and must not outlive it. The newlines around "%%" belong to
// the separator, hence the skip of 4: "a\n%%\nb" gives "a" and "b". The remainder is pushed even
// when empty, so there is at least one piece.
std::vector<std::string_view> parts(std::string_view text) {
  std::vector<std::string_view> out;
  while (true) {
    std::size_t cut = text.find("\n%%\n");
    if (cut == std::string_view::npos) break;
    out.push_back(text.substr(0, cut));
    text = text.substr(cut + 4);
  }
  out.push_back(text);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovra::spec;
  if (size == 0) return 0;
  const unsigned layout = data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::error_code ec;
  // Leftovers from the previous input would change what this one loads. This deletes the root
  // folder too, so the next line builds it again along with tovra.
  std::filesystem::remove_all(root(), ec);
  std::filesystem::create_directories(std::filesystem::path(root()) / "tovra");

  std::vector<std::string_view> p = parts(text);
  // The two lowest bits leave a file out, while 4, 8 and 16 add one. A layout of 5 has no main
  // file but does have a chart in tovra/db.
  if (!(layout & 1) && !p.empty()) write("tovra/tovra.yaml", p[0]);
  if (!(layout & 2) && p.size() > 1) write("tovra/tovra.env", p[1]);
  static const char* kFolders[] = {"app", "search", "tools", ".hidden", "db"};
  // Pieces 2 to 6 map to the five folders by i - 2, and later pieces are ignored.
  for (std::size_t i = 2; i < p.size() && i < 7; ++i) write(std::string("tovra/") + kFolders[i - 2] + "/m.yaml", p[i]);
  if (layout & 4) write("tovra/db/Chart.yaml", "name: db\n");
  if (layout & 8) write("tovra/kust/kustomization.yaml", "");
  if (layout & 16) write("services/api/Dockerfile", "FROM scratch\n");

  tovra::Result<Loaded> loaded = LoadWith(root());
  if (!loaded.ok()) return 0;
  if (!loaded->project) std::abort();
  const Project& project = *loaded->project;

  std::vector<std::string> chosen;
  for (const std::string& name : ProfileNames(project.spec)) {
    // The list grows by one each round, so real and made-up names alternate, and bit 32 picks
    // which comes first. Profiles a, b, c give "a", "b-not", "c" with the bit clear and "a-not",
    // "b", "c-not" with it set.
    if (chosen.size() % 2 == (layout >> 5) % 2) chosen.push_back(name);
    else chosen.push_back(name + "-not");
  }
  Selected selected = Select(project, chosen);
  (void)CheckDependencies(selected.selection, project.spec);

  Context context;
  context.environment = "preview";
  context.domain = (layout & 64) ? "" : "preview.example.test";
  context.secret_name = (layout & 128) ? "" : "application-secrets";
  context.dropped = selected.selection.dropped;
  for (const Definition& d : selected.selection.definitions) {
    if (d.kind != kManifests) continue;
    for (const Workload& w : ManifestWorkloads(root() + "/" + d.path)) context.services[w.name] = {w.port, false, ""};
  }
  // Runs after the manifests so that a service of the same name updates the workload's entry. A
  // port of 0 keeps the port the manifest gave.
  for (const auto& [name, service] : project.spec.services) {
    ServiceInfo& info = context.services[name];
    if (service.port != 0) info.port = service.port;
    info.public_ = service.public_;
  }
  // Must come last, because either loop above may have added a dropped name.
  for (const auto& [name, profile] : context.dropped) context.services.erase(name);
  (void)Resolve(project.env, context);
  (void)ResolveBuildArgs(project.spec, context);
  (void)ResolveMigrateEnv(project.spec, context);
  return 0;
}
