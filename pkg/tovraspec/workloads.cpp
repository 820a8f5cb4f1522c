#include "pkg/tovraspec/workloads.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "internal/base/strings.h"
#include "internal/sys/files.h"
#include "internal/yaml/record.h"
#include "pkg/tovraspec/problems.h"
#include "pkg/tovraspec/rules.h"

namespace tovra::spec {
namespace {

// The few keys of a manifest that matter here; the rest is ignored.
struct ContainerPort {
  std::int32_t container_port = 0;
  static auto YamlFields() {
    return yaml::Record("ContainerPort", yaml::Field("containerPort", &ContainerPort::container_port));
  }
};

struct Container {
  std::vector<ContainerPort> ports;
  static auto YamlFields() { return yaml::Record("Container", yaml::Field("ports", &Container::ports)); }
};

struct PodSpec {
  std::vector<Container> containers;
  static auto YamlFields() { return yaml::Record("PodSpec", yaml::Field("containers", &PodSpec::containers)); }
};

struct PodTemplate {
  PodSpec spec;
  static auto YamlFields() { return yaml::Record("PodTemplateSpec", yaml::Field("spec", &PodTemplate::spec)); }
};

struct WorkloadSpec {
  PodTemplate template_;
  static auto YamlFields() {
    return yaml::Record("WorkloadSpec", yaml::Field("template", &WorkloadSpec::template_));
  }
};

struct Metadata {
  std::string name;
  static auto YamlFields() { return yaml::Record("ObjectMeta", yaml::Field("name", &Metadata::name)); }
};

struct Manifest {
  std::string kind;
  Metadata metadata;
  WorkloadSpec spec;
  static auto YamlFields() {
    using yaml::Field;
    return yaml::Record("Manifest", Field("kind", &Manifest::kind), Field("metadata", &Manifest::metadata),
                        Field("spec", &Manifest::spec));
  }
};

// Whether a document could hold the kind of a workload at all. Every way of
// writing a scalar keeps the text itself in the bytes except escapes (a
// backslash), tags such as !!binary (a "!") and a UTF-16 stream; documents
// without any of those and without either kind are not worth a parse.
bool mayHoldWorkload(std::string_view doc) {
  if (doc.size() >= 2 && ((doc[0] == '\xFF' && doc[1] == '\xFE') || (doc[0] == '\xFE' && doc[1] == '\xFF'))) {
    return true;
  }
  return doc.find("Deployment") != std::string_view::npos || doc.find("StatefulSet") != std::string_view::npos ||
         doc.find('\\') != std::string_view::npos || doc.find('!') != std::string_view::npos;
}

void appendDocument(std::string_view doc, std::vector<Workload>& out) {
  if (!mayHoldWorkload(doc)) return;
  Result<Manifest> m = yaml::ReadLenient<Manifest>(doc);
  if (!m.ok()) return;
  if ((m->kind != "Deployment" && m->kind != "StatefulSet") || m->metadata.name.empty()) return;
  Workload w{std::move(m->metadata.name), 0};
  for (const Container& c : m->spec.template_.spec.containers) {
    if (!c.ports.empty()) {
      w.port = c.ports.front().container_port;
      break;
    }
  }
  out.push_back(std::move(w));
}

}  // namespace

std::string lowerExtension(std::string_view name) {
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "";
  return ToLowerASCII(name.substr(dot));
}

void appendWorkloads(std::string_view data, std::vector<Workload>& out) {
  constexpr std::string_view kSeparator = "\n---";
  std::size_t start = 0;
  for (;;) {
    std::size_t cut = data.find(kSeparator, start);
    if (cut == std::string_view::npos) {
      appendDocument(data.substr(start), out);
      return;
    }
    appendDocument(data.substr(start, cut - start), out);
    start = cut + kSeparator.size();
  }
}

std::vector<Workload> ManifestWorkloads(const std::string& folder, const std::string& repository) {
  std::vector<Workload> out;
  std::optional<sys::Enclosure> repo;
  if (!repository.empty()) repo.emplace(repository);
  sys::WalkFiles(folder, false, [&](const std::string& path, std::string_view name) {
    std::string ext = lowerExtension(name);
    if (ext != ".yaml" && ext != ".yml" && ext != ".json") return true;
    // The walk never enters a linked folder, so only a link in the file's
    // own place can lead out.
    struct stat st;
    if (repo && (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))) {
      Result<bool> holds = repo->Holds(path);
      if (!holds.ok() || !*holds) return true;
    }
    Result<std::string> data = sys::ReadRegularFile(path, kMaxFolderFile);
    if (data.ok()) appendWorkloads(*data, out);
    return true;
  });
  std::stable_sort(out.begin(), out.end(), [](const Workload& a, const Workload& b) { return a.name < b.name; });
  return out;
}

}  // namespace tovra::spec
