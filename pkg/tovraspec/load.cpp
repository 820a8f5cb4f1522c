/*
 * Loads a repository's tovra folder, with an optional override laid over its main file, into one
 * project and a list of findings. Failures to reach or read the folder's two files end the load
 * with an error, while faults in what they say become findings and mostly let it go on. The main
 * file is parsed first because its spec decides which definitions, build contexts and profiles are
 * looked at next. Lines are placed on the findings last, once all of them are gathered.
 */
#include "pkg/tovraspec/load.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "internal/format/utf8.h"
#include "internal/sys/files.h"
#include "pkg/tovraspec/override.h"
#include "pkg/tovraspec/rules.h"

namespace tovra::spec {
namespace {

// Carries no data: its type alone marks the error, so IsMissingFolder keeps working when the
// message is reworded.
class MissingFolderDetail : public ErrorDetail {};

Problem mainFileError(std::string field, Finding code, i18n::Params params) {
  return MakeProblem(kMainFile, std::move(field), code, std::move(params));
}

// The error of a file or folder that, links resolved, lies outside the
// repository: it is never read, so that nothing of the rest of the machine
// reaches a finding or a report.
Error outsideError(const std::string& shown) {
  return Error(shown + " leads out of the repository through a link, so it was not read. Only files inside the "
                       "repository are read");
}

// Whether path lies inside the repository; a path that cannot be resolved
// counts as inside, and fails when it is opened.
bool inside(const sys::Enclosure& repo, const std::string& path) {
  Result<bool> holds = repo.Holds(path);
  return !holds.ok() || *holds;
}

// Reads a file of the folder: its bytes, none when it does not exist or is
// larger than kMaxFolderFile (a finding then, the file unread), or the error.
Result<std::optional<std::string>> readIfPresent(const sys::Enclosure& repo, const std::string& path,
                                                 const std::string& shown, Problems& problems) {
  if (!inside(repo, path)) return outsideError(shown);
  Result<std::string> data = sys::ReadRegularFile(path, kMaxFolderFile);
  if (data.ok()) return std::optional<std::string>(std::move(data).value());
  if (sys::IsNotExist(data.error())) return std::optional<std::string>();
  // Only a file over the limit turns into a finding. The caller then gets no bytes, just as for an
  // absent file, and goes on; any other failure is returned and stops the load.
  if (const auto* detail = data.error().detail<sys::SysErrorDetail>(); detail != nullptr && detail->errnum == EFBIG) {
    problems.push_back(MakeProblem(shown, "", Finding::kFileTooLarge, {{"limit", std::to_string(kMaxFolderFile)}}));
    return std::optional<std::string>();
  }
  return data.error();
}

// Checks each entry the main file lists against the disk. A faulty entry is left out of the result
// with a finding, except that a missing values file is reported and its definition kept. Findings
// use the entry's index in the main file, so skipped entries do not shift the numbers.
FoundDefinitions listedDefinitions(const std::string& repository, const Spec& spec) {
  FoundDefinitions out;
  const sys::Enclosure repo(repository);
  const std::string tovra = sys::Join(repository, "tovra");
  for (std::size_t i = 0; i < spec.definitions.size(); ++i) {
    const Definition& entry = spec.definitions[i];
    const std::string prefix = "definitions[" + std::to_string(i) + "]";
    CleanPath clean = cleanRelative(entry.path);
    // Refused paths and tovra/ itself are reported by the main file's rules.
    if (!clean.ok || clean.path == ".") continue;
    const std::string& c = clean.path;
    const std::string folder = sys::Join(tovra, c);
    // Must come before DetectKind, which looks for files in the folder and may walk it, and so
    // would follow a link out of the repository.
    if (!inside(repo, folder)) {
      out.problems.push_back(mainFileError(prefix + ".path", Finding::kDefinitionOutsideRepository, {{"path", "tovra/" + c}}));
      continue;
    }
    std::string kind = DetectKind(folder);
    if (kind.empty()) {
      out.problems.push_back(mainFileError(prefix + ".path", Finding::kNothingDeployableInFolder, {{"path", "tovra/" + c}}));
      continue;
    }
    // An entry without a kind takes whatever was detected; a stated kind has to match it.
    if (!entry.kind.empty() && entry.kind != kind) {
      out.problems.push_back(mainFileError(prefix + ".kind", Finding::kDefinitionKindMismatch,
                                           {{"kind", entry.kind}, {"path", "tovra/" + c}, {"found", kind}}));
      continue;
    }
    // The copy keeps the entry's other settings, but its path is now cleaned and counted from the
    // repository: "api" becomes "tovra/api".
    Definition d = entry;
    d.path = "tovra/" + c;
    d.kind = kind;
    for (std::size_t j = 0; j < entry.values.size(); ++j) {
      // A refused values path is reported by the main file's rules and is
      // not looked up outside the chart.
      CleanPath value = cleanRelative(entry.values[j]);
      if (!value.ok) continue;
      if (!sys::Exists(sys::Join(folder, value.path))) {
        out.problems.push_back(mainFileError(prefix + ".values[" + std::to_string(j) + "]", Finding::kValuesFileMissing,
                                             {{"path", "tovra/" + c + "/" + entry.values[j]}}));
      }
    }
    out.definitions.push_back(std::move(d));
  }
  return out;
}

// Used when the main file lists nothing: every direct subfolder with a recognisable kind becomes a
// definition. A folder without one is passed over silently, since nobody named it, whereas a
// listed one gets a finding.
FoundDefinitions detectedDefinitions(const std::string& repository) {
  FoundDefinitions out;
  const std::string tovra = sys::Join(repository, "tovra");
  Result<std::vector<sys::DirEntry>> entries = sys::ListFolder(tovra);
  if (!entries.ok()) {
    out.problems.push_back(MakeProblem(kFolder, "", Finding::kFolderUnreadable, {{"detail", sys::FailureReason(entries.error())}}));
    // Tells LoadWith that the empty list means unknown, not nothing to deploy, so that it adds no
    // second finding for the same cause.
    out.unreadable = true;
    return out;
  }
  for (const sys::DirEntry& entry : *entries) {
    if (!entry.folder || entry.name.starts_with(".")) continue;
    std::string kind = DetectKind(sys::Join(tovra, entry.name));
    if (kind.empty()) continue;
    Definition d;
    d.path = "tovra/" + entry.name;
    d.kind = std::move(kind);
    out.definitions.push_back(std::move(d));
  }
  // Makes the order depend on the paths alone, not on how the folder was listed.
  std::sort(out.definitions.begin(), out.definitions.end(),
            [](const Definition& a, const Definition& b) { return a.path < b.path; });
  return out;
}

}  // namespace

Error MissingFolderError() {
  return Error("tovraspec: the repository has no tovra folder", std::make_shared<MissingFolderDetail>());
}

bool IsMissingFolder(const Error& err) { return err.detail<MissingFolderDetail>() != nullptr; }

// Goes from the most specific kind to the least, and the order matters: Chart.yaml itself ends in
// .yaml, so testing for plain manifests first would take every chart for manifests. The result is
// empty when nothing matches.
std::string DetectKind(const std::string& folder) {
  if (sys::Exists(sys::Join(folder, "Chart.yaml"))) return kHelm;
  for (const char* name : {"kustomization.yaml", "kustomization.yml", "Kustomization"}) {
    if (sys::Exists(sys::Join(folder, name))) return kKustomize;
  }
  bool found = false;
  sys::WalkFiles(folder, true, [&](const std::string&, std::string_view name) {
    std::string ext = lowerExtension(name);
    // Assigned anew for each file, so the walk has to end at the first match; a later README.md
    // would set it back to false.
    found = ext == ".yaml" || ext == ".yml" || ext == ".json";
    return !found;
  });
  return found ? kManifests : "";
}

// Listing and detection are never mixed: a single listed entry turns detection off for all other
// folders.
FoundDefinitions definitions(const std::string& repository, const Spec& spec) {
  return spec.definitions.empty() ? detectedDefinitions(repository) : listedDefinitions(repository, spec);
}

// Contexts are counted from the repository, not from tovra/ as definitions are, and a Dockerfile
// from its context: context "app" with dockerfile "docker/Dockerfile" is looked up as
// app/docker/Dockerfile. Services go in sorted order to keep the findings stable.
Problems checkBuildContexts(const std::string& repository, const Spec& spec) {
  Problems out;
  for (const std::string& name : SortedKeys(spec.services)) {
    const Service& service = spec.services.at(name);
    if (!service.build || service.build->context.empty()) continue;
    CleanPath context = cleanRelative(service.build->context);
    if (!context.ok) continue;
    const std::string folder = sys::Join(repository, context.path);
    const std::string field = "services." + name + ".build.";
    if (!sys::IsFolder(folder)) {
      out.push_back(mainFileError(field + "context", Finding::kBuildContextNotFolder, {{"path", context.path}}));
      continue;
    }
    const std::string& dockerfile = service.build->dockerfile;
    if (dockerfile.empty()) continue;
    // A refused Dockerfile path is reported by the service rules and is not
    // looked up outside the context.
    CleanPath file = cleanRelative(dockerfile);
    if (!file.ok) continue;
    if (!sys::Exists(sys::Join(folder, file.path))) {
      out.push_back(
          mainFileError(field + "dockerfile", Finding::kDockerfileMissing, {{"path", context.path + "/" + dockerfile}}));
    }
  }
  return out;
}

// checkProfiles lives in profiles.cpp.

Result<Loaded> LoadWith(const std::string& repository, std::string_view override) {
  const std::string tovra = sys::Join(repository, "tovra");
  struct stat st;
  // stat follows links, so a link to a folder passes here and the enclosure check below judges
  // where it leads. ENOTDIR means that a part of the path is a file, which also counts as having
  // no folder; other failures, such as a denied permission, stay system errors.
  if (::stat(tovra.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return MissingFolderError();
    return sys::SysError("stat", tovra, errno);
  }
  if (!S_ISDIR(st.st_mode)) return MissingFolderError();
  const sys::Enclosure repo(repository);
  if (!inside(repo, tovra)) return outsideError("tovra");

  Loaded out;
  Project project;
  // Stands when there is no main file or it gives no spec, so the later checks still have a spec
  // to work on.
  project.spec.version = 1;

  Result<std::optional<std::string>> main = readIfPresent(repo, sys::Join(tovra, "tovra.yaml"), kMainFile, out.problems);
  if (!main.ok()) return main.error();
  std::optional<std::string> mainBytes = std::move(main).value();

  // An override of nothing but white space counts as none, which keeps the main file's line
  // numbers.
  const bool overridden = !format::TrimUnicodeSpace(override).empty();
  if (overridden) {
    const std::string current = mainBytes.value_or("");
    Result<std::string> merged = Merge(current, override);
    if (!merged.ok()) {
      out.problems.push_back(mainFileError("", Finding::kOverrideUnreadable, {{"detail", merged.error().message()}}));
      // Leaves before out.project is set: going on would check the folder without the settings the
      // override was meant to bring.
      return out;
    }
    if (current.empty()) {
      // An empty merged map is written "{}", which cannot follow another key.
      mainBytes = "version: 1\n" + (*merged == "{}\n" ? std::string() : *merged);
    } else {
      mainBytes = std::move(merged).value();
    }
  }

  if (mainBytes) {
    SpecReading reading = ParseSpec(*mainBytes);
    if (overridden) {
      // These lines count in the merged text, which is not the file on disk, so they would point
      // the user at the wrong place. For the same reason the reading's line map is not kept.
      for (Problem& p : reading.problems) p.line = 0;
    } else {
      project.lines = std::move(reading.lines);
    }
    out.problems.Append(reading.problems);
    if (reading.spec) project.spec = std::move(*reading.spec);
  }

  Result<std::optional<std::string>> envBytes = readIfPresent(repo, sys::Join(tovra, "tovra.env"), kEnvFile, out.problems);
  if (!envBytes.ok()) return envBytes.error();
  if (*envBytes) {
    EnvReading reading = ParseEnv(**envBytes);
    out.problems.Append(reading.problems);
    project.env = std::move(reading.env);
    // The variables hold copies of what they need.
    envBytes->reset();
  }

  FoundDefinitions found = definitions(repository, project.spec);
  // Stored before checkProfiles runs, since that is given the whole project, variables and
  // definitions included.
  project.definitions = std::move(found.definitions);
  out.problems.Append(found.problems);
  out.problems.Append(checkBuildContexts(repository, project.spec));
  out.problems.Append(checkProfiles(repository, project));
  if (project.definitions.empty() && !found.unreadable) {
    out.problems.push_back(MakeProblem(kFolder, "", Finding::kNothingToDeploy));
  }
  // Has to follow the last added finding and precede the move below, which takes project.lines
  // away.
  PlaceLines(project.lines, out.problems);
  out.project = std::move(project);
  return out;
}

}  // namespace tovra::spec
