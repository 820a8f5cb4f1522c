#include "pkg/tovraspec/profiles.h"

#include <algorithm>
#include <set>

#include "internal/format/quote.h"
#include "internal/sys/files.h"
#include "internal/template/template.h"
#include "pkg/tovraspec/rules.h"
#include "pkg/tovraspec/workloads.h"

namespace tovra::spec {
namespace {

using format::Quote;

Problem mainFileError(std::string field, Finding code, i18n::Params params = {}) {
  Problem p = MakeProblem(kMainFile, std::move(field), code, std::move(params));
  return p;
}

std::string at(const std::string& prefix, const char* list, std::size_t j) {
  return prefix + "." + list + "[" + std::to_string(j) + "]";
}

// Adds the services that fields and variables of the tree name (.Service.NAME
// and $.Service.NAME), each once, in the order they are met.
void collectNames(const tpl::Node* root, std::vector<std::string>& names) {
  using namespace tpl;
  auto add = [&](std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  Walk(root, [&](const Node* n) {
    if (n->type == NodeType::kField) {
      const auto& ident = n->As<FieldNode>()->ident;
      if (ident.size() >= 2 && ident[0] == "Service") add(ident[1]);
    } else if (n->type == NodeType::kVariable) {
      const auto& ident = n->As<VariableNode>()->ident;
      if (ident.size() >= 3 && ident[0] == "$" && ident[1] == "Service") add(ident[2]);
    }
  });
}

}  // namespace

std::vector<std::string> ProfileNames(const Spec& spec) { return SortedKeys(spec.profiles); }

std::vector<std::string> ProfileNames(const std::optional<Spec>& spec) {
  return spec ? ProfileNames(*spec) : std::vector<std::string>{};
}

Problems validateProfiles(const Spec& spec) {
  Problems out;
  std::set<std::string> listed;
  for (const Definition& d : spec.definitions) {
    CleanPath clean = cleanRelative(d.path);
    if (clean.ok) listed.insert(clean.path);
  }
  for (const auto& [name, profile] : spec.profiles) {
    const std::string prefix = "profiles." + name;
    if (!isName(name) || name.size() > kMaxProfileName) {
      out.push_back(mainFileError(prefix, Finding::kBadProfileName));
    }
    if (profile.definitions.empty() && profile.services.empty()) {
      out.push_back(mainFileError(prefix, Finding::kEmptyProfile));
    }
    for (std::size_t j = 0; j < profile.definitions.size(); ++j) {
      const std::string& entry = profile.definitions[j];
      CleanPath clean = cleanRelative(entry);
      if (!clean.ok || clean.path == ".") {
        out.push_back(mainFileError(at(prefix, "definitions", j), Finding::kFolderOutsideTovra, {{"path", Quote(entry)}}));
      } else if (!spec.definitions.empty() && !listed.contains(clean.path)) {
        out.push_back(mainFileError(at(prefix, "definitions", j), Finding::kProfileFolderNotListed, {{"path", Quote(clean.path)}}));
      }
    }
    for (std::size_t j = 0; j < profile.services.size(); ++j) {
      const std::string& entry = profile.services[j];
      if (!isName(entry) || entry.size() > kMaxServiceName) {
        out.push_back(mainFileError(at(prefix, "services", j), Finding::kNotAServiceName, {{"name", Quote(entry)}}));
      }
    }
  }
  return out;
}

Problems checkProfiles(const std::string& repository, const Project& project) {
  Problems out;
  const Spec& spec = project.spec;
  if (spec.profiles.empty()) return out;
  std::set<std::string> deployed;
  std::set<std::string> known;
  bool otherKinds = false;
  for (const Definition& d : project.definitions) {
    deployed.insert(d.path);
    if (d.kind == kManifests) {
      for (const Workload& w : ManifestWorkloads(sys::Join(repository, d.path), repository)) known.insert(w.name);
    } else {
      otherKinds = true;
    }
  }
  for (const auto& [name, service] : spec.services) known.insert(name);

  for (const auto& [name, profile] : spec.profiles) {
    const std::string prefix = "profiles." + name;
    // With a definitions list the main file's rules already compare against it.
    if (spec.definitions.empty()) {
      for (std::size_t j = 0; j < profile.definitions.size(); ++j) {
        CleanPath clean = cleanRelative(profile.definitions[j]);
        if (!clean.ok || clean.path == ".") continue;
        if (!deployed.contains("tovra/" + clean.path)) {
          out.push_back(mainFileError(at(prefix, "definitions", j), Finding::kNothingDeployableInFolder,
                                      {{"path", "tovra/" + clean.path}}));
        }
      }
    }
    for (std::size_t j = 0; j < profile.services.size(); ++j) {
      const std::string& entry = profile.services[j];
      if (known.contains(entry) || !isName(entry)) continue;
      // A Helm chart or kustomization may define it, which cannot be seen here.
      out.push_back(mainFileError(at(prefix, "services", j),
                                  otherKinds ? Finding::kProfileUnknownServiceMaybeChart : Finding::kProfileUnknownService,
                                  {{"name", Quote(entry)}}));
    }
  }
  return out;
}

Selected Select(const Project& project, const std::vector<std::string>& chosen) {
  Selected out;
  const Spec& spec = project.spec;
  Selection& sel = out.selection;
  for (const std::string& name : chosen) {
    if (!spec.profiles.contains(name)) {
      if (spec.profiles.empty()) {
        out.problems.push_back(mainFileError("profiles", Finding::kUnknownProfile, {{"name", Quote(name)}}));
      } else {
        std::string defined;
        for (const std::string& d : ProfileNames(spec)) defined += (defined.empty() ? "" : " ") + d;
        out.problems.push_back(
            mainFileError("profiles", Finding::kUnknownProfileListed, {{"name", Quote(name)}, {"defined", defined}}));
      }
    } else if (std::find(sel.profiles.begin(), sel.profiles.end(), name) == sel.profiles.end()) {
      sel.profiles.push_back(name);
    }
  }
  std::sort(sel.profiles.begin(), sel.profiles.end());
  auto isChosen = [&](const std::string& p) { return std::binary_search(sel.profiles.begin(), sel.profiles.end(), p); };

  // Each folder's and service's profiles, in ascending profile name order.
  std::map<std::string, std::vector<std::string>> folderProfiles;
  std::map<std::string, std::vector<std::string>> serviceProfiles;
  for (const auto& [name, profile] : spec.profiles) {
    for (const std::string& entry : profile.definitions) {
      CleanPath clean = cleanRelative(entry);
      if (clean.ok) folderProfiles["tovra/" + clean.path].push_back(name);
    }
    for (const std::string& service : profile.services) serviceProfiles[service].push_back(name);
  }
  for (const Definition& d : project.definitions) {
    auto it = folderProfiles.find(d.path);
    if (it != folderProfiles.end() && std::none_of(it->second.begin(), it->second.end(), isChosen)) {
      sel.skipped.emplace(d.path, it->second.front());
    } else {
      sel.definitions.push_back(d);
    }
  }
  for (const auto& [service, profiles] : serviceProfiles) {
    if (std::none_of(profiles.begin(), profiles.end(), isChosen)) sel.dropped.emplace(service, profiles.front());
  }
  return out;
}

Problems CheckDependencies(const Selection& selection, const Spec& spec) {
  Problems out;
  if (selection.dropped.empty()) return out;
  for (const auto& [name, service] : spec.services) {
    if (selection.dropped.contains(name)) continue;
    for (const std::string& dep : service.depends_on) {
      auto it = selection.dropped.find(dep);
      if (it == selection.dropped.end()) continue;
      out.push_back(mainFileError("services." + name + ".dependsOn", Finding::kDependsOnDropped,
                                  {{"service", name}, {"dep", dep}, {"profile", it->second}}));
    }
    if (service.build && !service.build->from.empty()) {
      auto it = selection.dropped.find(service.build->from);
      if (it != selection.dropped.end()) {
        out.push_back(mainFileError("services." + name + ".build.from", Finding::kBuildFromDropped,
                                    {{"service", name}, {"from", service.build->from}, {"profile", it->second}}));
      }
    }
  }
  return out;
}

std::vector<std::string> servicesNamed(std::string_view value) {
  std::vector<std::string> names;
  if (value.find("{{") == std::string_view::npos) return names;
  Result<tpl::Template> t = tpl::Template::Parse("v", value, tpl::Options{.no_functions = true});
  if (!t.ok()) return names;
  collectNames(t->Root(), names);
  for (std::string_view name : t->Names()) {
    if (name != "v") collectNames(t->Lookup(name), names);
  }
  return names;
}

std::optional<DroppedService> droppedIn(std::string_view value, const std::map<std::string, std::string>& dropped) {
  if (dropped.empty()) return std::nullopt;
  for (const std::string& name : servicesNamed(value)) {
    auto it = dropped.find(name);
    if (it != dropped.end()) return DroppedService{name, it->second};
  }
  return std::nullopt;
}

Problem refusal(std::string file, std::string field, std::string_view name, std::string_view service,
                std::string_view droppedService, std::string_view profile) {
  Problem p = MakeProblem(std::move(file), std::move(field), Finding::kNamesDroppedService,
                          {{"name", std::string(name)},
                           {"dep", std::string(droppedService)},
                           {"profile", std::string(profile)},
                           {"service", std::string(service)}});
  p.service = service;
  return p;
}

std::string refusedMessage(std::string_view name, std::string_view service, std::string_view droppedService,
                           std::string_view profile) {
  return refusal(kMainFile, "", name, service, droppedService, profile).message;
}

}  // namespace tovra::spec
