// Loading a repository's project folder tovra/: the main file, the variables
// file and the deployable sub-folders, with every finding about them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "pkg/tovraspec/envfile.h"
#include "pkg/tovraspec/problems.h"
#include "pkg/tovraspec/spec.h"
#include "pkg/tovraspec/workloads.h"

namespace tovra::spec {

// What a folder (a path of this system) holds: "helm" when it has a
// Chart.yaml, "kustomize" when it has a kustomization.yaml,
// kustomization.yml or Kustomization, "manifests" when any file at any depth
// (hidden folders included, links to folders not followed) ends in .yaml,
// .yml or .json in any letter case, and "" otherwise. Reads nothing but
// names; the first folder that cannot be listed ends the search.
std::string DetectKind(const std::string& folder);

// A loaded project folder.
struct Project {
  Spec spec;  // version 1 and nothing else when the main file is missing or broken
  Env env;
  std::vector<Definition> definitions;  // path "tovra/" + folder, kind detected
  // Lines of the main file's fields, for PlaceLines on findings made later;
  // empty when an override was merged over it, whose lines are no one's.
  FieldLines lines;
};

// The error of a repository without a tovra folder (or whose tovra is not a
// folder): "tovraspec: the repository has no tovra folder". A tovra folder,
// main file or variables file that leads out of the repository through a
// link is an error too, and is never read.
Error MissingFolderError();
bool IsMissingFolder(const Error& err);

struct Loaded {
  std::optional<Project> project;  // none only when an override failed to merge
  Problems problems;
};

// Loads the tovra folder of the repository at repository (a path of this
// system). override, when it holds more than white space, is a YAML document
// merged over the main file before it is read. Everything wrong inside the
// folder is a problem; the only errors are the missing folder and a disk
// that cannot be read (the tovra folder looked at, the main file or the
// variables file read), which drop every finding. Findings about the main
// file carry their lines (PlaceLines), except when an override was merged.
Result<Loaded> LoadWith(const std::string& repository, std::string_view override = {});

struct FoundDefinitions {
  std::vector<Definition> definitions;
  Problems problems;
  bool unreadable = false;  // the tovra folder could not be listed
};

// The deployable folders: the main file's definitions that hold what they
// say (listed mode), or, when it lists none, every sub-folder of tovra/ not
// beginning with "." that holds something deployable, by path.
FoundDefinitions definitions(const std::string& repository, const Spec& spec);

// Build contexts that are not folders and Dockerfiles that do not exist.
Problems checkBuildContexts(const std::string& repository, const Spec& spec);

// Profiles checked against the folder (profiles.cpp): listed folders that
// hold nothing deployable when folders are detected, and listed services
// that nothing defines (a warning when a Helm chart or kustomization is
// deployed, whose services cannot be listed).
Problems checkProfiles(const std::string& repository, const Project& project);

}  // namespace tovra::spec
