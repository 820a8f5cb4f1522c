// Profiles: optional groups of deployable folders and services, deployed only
// in environments that choose them. What no profile lists is always deployed.
// A folder left out this way is "skipped", a service "dropped".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/tovraspec/load.h"
#include "pkg/tovraspec/problems.h"
#include "pkg/tovraspec/spec.h"

namespace tovra::spec {

// The outcome of choosing profiles for one environment.
struct Selection {
  std::vector<std::string> profiles;  // chosen and defined, ascending, no repeats
  std::vector<Definition> definitions;  // deployed folders, in the project's order
  std::map<std::string, std::string> skipped;  // folder path ("tovra/x") to its profile
  std::map<std::string, std::string> dropped;  // service to its profile
};

// The defined profile names, ascending.
std::vector<std::string> ProfileNames(const Spec& spec);
std::vector<std::string> ProfileNames(const std::optional<Spec>& spec);

// validateProfiles (the main-file rules) is declared in rules.h and
// checkProfiles (the rules against the folder) in load.h.

// Chooses profiles. A chosen name the main file does not define is an error
// at "profiles". A folder or service that some profile lists and no chosen
// one does is left out, with the first of its profiles in name order.
struct Selected {
  Selection selection;
  Problems problems;
};
Selected Select(const Project& project, const std::vector<std::string>& chosen);

// Errors for kept services whose dependsOn or build.from names a dropped one.
Problems CheckDependencies(const Selection& selection, const Spec& spec);

// The services a template value refers to (.Service.NAME... or
// $.Service.NAME...), in order of first appearance, each once: template "v"
// first, then the templates it defines in ascending name order. The value is
// only parsed, with no function known, so a value that calls any function
// (index and printf included) or does not parse names none.
std::vector<std::string> servicesNamed(std::string_view value);

// The first service named by value that was dropped, with its profile.
struct DroppedService {
  std::string service;
  std::string profile;
};
std::optional<DroppedService> droppedIn(std::string_view value, const std::map<std::string, std::string>& dropped);

// "NAME names DEP which is in the profile P that this environment did not
// choose. SERVICE is not deployed"
std::string refusedMessage(std::string_view name, std::string_view service, std::string_view droppedService,
                           std::string_view profile);

// The refusal itself: an error of file at field (empty for a line of the
// variables file) that carries service.
Problem refusal(std::string file, std::string field, std::string_view name, std::string_view service,
                std::string_view droppedService, std::string_view profile);

}  // namespace tovra::spec
