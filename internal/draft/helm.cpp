// Helm charts: their pre-install and pre-upgrade hook Jobs proposed as the
// migrations of the services that run the same image. Templates are never
// rendered: actions become placeholders so the files parse as YAML, and only
// values references and the release name are filled in afterwards.
#include <algorithm>

#include <re2/re2.h>

#include "internal/base/strings.h"
#include "internal/draft/parts.h"
#include "pkg/tovraspec/names.h"
#include "pkg/tovraspec/urls.h"
#include "internal/sys/files.h"
#include "internal/yaml/generic.h"

namespace tovra::draft {
namespace {

using Json = nlohmann::json;

// Captures the dotted path of an action that only reads a value: "{{ .Values.image.repository |
// quote }}" gives "image.repository". The filters listed here are matched but not applied. With
// any other, such as default, the match fails and the action stays unresolved.
const RE2& valuesRefPattern() {
  static const RE2 re(
      "^\\{\\{-?\\s*\\.Values\\.([A-Za-z0-9_.]+)\\s*(\\|\\s*(quote|squote|toString|trim)\\s*)*-?\\}\\}$");
  return re;
}
// A quoted helper name has to end in fullname, so "shop.fullname" matches and "shop.name" does
// not.
const RE2& releaseNamePattern() {
  static const RE2 re(
      "^\\{\\{-?\\s*(\\.Release\\.Name|\\.Chart\\.Name|(include|template)\\s+\"[^\"]*fullname\"\\s+\\.)\\s*"
      "(\\|\\s*(trunc\\s+\\d+|trimSuffix\\s+\"-\"|quote)\\s*)*-?\\}\\}$");
  return re;
}

// A placeholder is this head, an index into the PlaceholderTable and "__", as in __tovratpl12__.
// YAML reads that as plain text, where a raw "{{" would open a flow mapping.
constexpr std::string_view kPlaceholderHead = "__tovratpl";

// The result points into obj and lasts no longer than it. A key holding null gives a pointer to
// that null, not nullptr.
const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// The mapping items of a list found by following keys through mappings.
std::vector<const Json*> mappingItems(const Json& obj, std::initializer_list<const char*> keys) {
  const Json* cur = &obj;
  for (const char* k : keys) {
    cur = member(*cur, k);
    // A missing key or a non-mapping on the way gives an empty list, so callers can loop without
    // checks.
    if (cur == nullptr) return {};
  }
  std::vector<const Json*> out;
  if (!cur->is_array()) return out;
  for (const Json& item : *cur) {
    if (item.is_object()) out.push_back(&item);
  }
  return out;
}

std::vector<const Json*> containersOf(const Json& doc) {
  return mappingItems(doc, {"spec", "template", "spec", "containers"});
}

// The next placeholder in text at or after from: its start, length and number
// (SIZE_MAX when the number is too large to be one of ours).
struct Placeholder {
  std::size_t start = std::string_view::npos;
  std::size_t size = 0;
  std::size_t number = 0;
};

Placeholder findPlaceholder(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find(kPlaceholderHead, from); at != std::string_view::npos;
       at = text.find(kPlaceholderHead, at + 1)) {
    std::size_t i = at + kPlaceholderHead.size();
    std::size_t digits = i;
    std::size_t number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Once the number could overflow it becomes SIZE_MAX and stays there, so a long run of
      // digits cannot wrap round to a valid index.
      number = number > (SIZE_MAX - 9) / 10 ? SIZE_MAX : number * 10 + static_cast<std::size_t>(text[i] - '0');
      ++i;
    }
    // A head without digits or without the closing "__" is ordinary text, and the search goes on
    // behind its first character.
    if (i == digits || text.substr(i, 2) != "__") continue;
    return {at, i + 2 - at, number};
  }
  return {};
}

// Replaces each placeholder of ours with what fill gives for its action.
template <class Fill>
std::string replacePlaceholders(std::string_view text, const PlaceholderTable& table, Fill fill) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    Placeholder p = findPlaceholder(text, pos);
    if (p.start == std::string_view::npos) break;
    out.append(text.substr(pos, p.start - pos));
    // A number beyond the table was written in the template itself and is copied unchanged.
    if (p.number < table.size()) {
      out += fill(table[p.number]);
    } else {
      out.append(text.substr(p.start, p.size));
    }
    // The search goes on in text, not in out, so a filled-in value that looks like a placeholder
    // is not expanded again.
    pos = p.start + p.size;
  }
  out.append(text.substr(pos));
  return out;
}

bool hasYamlExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = ToLowerASCII(name.substr(dot));
  return ext == ".yaml" || ext == ".yml";
}

}  // namespace

// Gives the scalar at the end of the keys as text, so 8080 becomes "8080". A missing key or a
// non-mapping on the way gives "", the same as an empty value.
std::string digString(const Json& obj, std::initializer_list<std::string_view> keys) {
  const Json* cur = &obj;
  for (std::string_view k : keys) {
    if (!cur->is_object()) return "";
    auto it = cur->find(k);
    if (it == cur->end()) return "";
    cur = &*it;
  }
  return scalar(*cur).first;
}

// Works line by line, with inAction carrying an action that is still open at a line's end. Actions
// are appended to table, so calls sharing one table go on numbering where the last stopped.
std::string tokenize(std::string_view text, PlaceholderTable& table) {
  std::string out;
  bool inAction = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    i = j + 1;
    if (inAction) {
      // The closing line is dropped whole, with any text after "}}", because the start of its
      // action is already gone.
      if (line.find("}}") != std::string_view::npos) inAction = false;
      continue;
    }
    std::size_t open = line.find("{{");
    // Only the first "{{" is tested. In "{{ a }} b {{ c" it is closed, so the line is kept and "{{
    // c" stays as plain text.
    if (open != std::string_view::npos && line.find("}}", open) == std::string_view::npos) {
      inAction = true;
      continue;
    }
    // The actions of the line: the shortest text from each "{{" to the next "}}".
    std::vector<std::pair<std::size_t, std::size_t>> actions;
    for (std::size_t a = line.find("{{"); a != std::string_view::npos;) {
      std::size_t close = line.find("}}", a + 2);
      if (close == std::string_view::npos) break;
      actions.push_back({a, close + 2});
      a = line.find("{{", close + 2);
    }
    std::string_view trimmed = TrimSpace(line);
    // A line of nothing but actions is dropped, since a bare placeholder between keys would break
    // the mapping around it. Text between or after the actions keeps the line.
    if (trimmed.substr(0, 2) == "{{") {
      bool onlyActions = true;
      std::size_t pos = 0;
      for (const auto& [a, b] : actions) {
        if (!TrimSpace(line.substr(pos, a - pos)).empty()) onlyActions = false;
        pos = b;
      }
      if (!TrimSpace(line.substr(pos)).empty()) onlyActions = false;
      if (onlyActions) continue;
    }
    std::size_t pos = 0;
    for (const auto& [a, b] : actions) {
      out.append(line.substr(pos, a - pos));
      // The number is taken before the action is added, so it equals the index the action is about
      // to get.
      out += std::string(kPlaceholderHead) + std::to_string(table.size()) + "__";
      table.emplace_back(line.substr(a, b - a));
      pos = b;
    }
    out.append(line.substr(pos));
    out += '\n';
  }
  return out;
}

std::string restoreActions(std::string_view text, const PlaceholderTable& table) {
  return replacePlaceholders(text, table, [](const std::string& action) { return action; });
}

std::optional<std::string> ChartTemplate::resolve(std::string_view action) const {
  re2::StringPiece input(action.data(), action.size());
  // Tested before the values, so it also works for a chart without a values.yaml. Filters such as
  // trunc are not applied: the release comes back whole.
  if (RE2::FullMatch(input, releaseNamePattern())) return release;
  std::string path;
  if (!RE2::FullMatch(input, valuesRefPattern(), &path)) return std::nullopt;
  if (!values) return std::nullopt;
  const Json* cur = &*values;
  std::size_t i = 0;
  // Takes one key per turn: "image.tag" looks up "image", then "tag" inside it. A missing key or a
  // non-mapping on the way leaves the action unresolved.
  for (;;) {
    std::size_t dot = path.find('.', i);
    std::string key = path.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
    if (!cur->is_object()) return std::nullopt;
    auto it = cur->find(key);
    if (it == cur->end()) return std::nullopt;
    cur = &*it;
    if (dot == std::string::npos) break;
    i = dot + 1;
  }
  auto [t, ok] = scalar(*cur);
  if (!ok) return std::nullopt;
  return t;
}

std::pair<std::string, std::vector<std::string>> ChartTemplate::expand(std::string_view text,
                                                                       const PlaceholderTable& table) const {
  // Unresolved actions are listed in order of appearance and also stay in the text in their source
  // form. An empty list means the text is final.
  std::vector<std::string> unresolved;
  std::string value = replacePlaceholders(text, table, [&](const std::string& action) {
    if (auto v = resolve(action)) return *v;
    unresolved.push_back(action);
    return action;
  });
  return {std::move(value), std::move(unresolved)};
}

std::vector<std::string> findCharts(const std::string& folder, const std::vector<std::string>& walked) {
  RepoFiles repo(folder);
  return findCharts(repo, walked);
}

std::vector<std::string> findCharts(RepoFiles& repo, const std::vector<std::string>& walked) {
  std::vector<std::string> out = walked;
  if (repo.inside("tovra")) {
    sys::WalkTree(repo.path("tovra"), [&](const std::string& rel, bool isDir) {
      std::string_view name = sys::Base(rel);
      // A nested folder named tovra is entered whatever neverEntered() says, so tovra/x/tovra can
      // hold a chart.
      if (isDir) return !neverEntered(name) || name == "tovra";
      // Going up from the file gives its folder: "a/Chart.yaml" becomes "tovra/a".
      if (name == "Chart.yaml") out.push_back(sys::Clean("tovra/" + rel + "/.."));
      return false;
    });
  }
  // unique() removes only neighbours, so the sort has to come first. The sorted order also decides
  // which chart wins when two propose a migration for one service.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::pair<std::vector<ChartDoc>, PlaceholderTable> chartDocs(RepoFiles& repo, const std::string& chartDir) {
  std::pair<std::vector<ChartDoc>, PlaceholderTable> result;
  std::vector<ChartDoc>& docs = result.first;
  // One table serves all templates of the chart. The documents still hold placeholders, so they
  // can only be read together with it.
  PlaceholderTable& table = result.second;
  const std::string templates = chartDir == "." ? "templates" : chartDir + "/templates";
  if (!repo.inside(templates)) return result;
  sys::WalkTree(repo.path(templates), [&](const std::string& rel, bool isDir) {
    if (isDir) return true;
    if (!hasYamlExtension(sys::Base(rel))) return false;
    auto data = repo.read(templates + "/" + rel);
    if (!data.ok()) return false;
    std::string tokens = tokenize(*data, table);
    std::size_t i = 0;
    for (;;) {
      // The text is split before parsing, so a piece that is not valid YAML or not a mapping is
      // lost alone and the rest of the file still counts.
      std::size_t cut = tokens.find("\n---", i);
      std::string_view piece =
          std::string_view(tokens).substr(i, cut == std::string::npos ? std::string::npos : cut - i);
      auto obj = yaml::ReadJSON(piece);
      if (obj.ok() && obj->is_object()) docs.push_back({"templates/" + rel, std::move(*obj)});
      if (cut == std::string::npos) break;
      i = cut + 4;
    }
    return false;
  });
  return result;
}

bool isMigrationHook(const Json& doc) {
  if (digString(doc, {"kind"}) != "Job") return false;
  std::string hooks = digString(doc, {"metadata", "annotations", "helm.sh/hook"});
  std::size_t i = 0;
  for (;;) {
    std::size_t comma = hooks.find(',', i);
    std::string_view piece =
        TrimSpace(std::string_view(hooks).substr(i, comma == std::string::npos ? std::string::npos : comma - i));
    if (piece == "pre-install" || piece == "pre-upgrade") return true;
    // A missing annotation arrives as "", is checked as one empty piece and ends here.
    if (comma == std::string::npos) return false;
    i = comma + 1;
  }
}

// Finds the workload the Job belongs to, names the service after it, then copies the command and
// variables of the Job's first container. What cannot be copied becomes a comment. Gives nothing
// without a container, a workload, a service name or a command.
std::optional<HookMigration> migration(const ChartTemplate& chart, const std::string& file, const Json& job,
                                       bool oneDeployment, const std::vector<const Json*>& workloads,
                                       const PlaceholderTable& table, const KnownVariable& isKnownVariable) {
  std::vector<const Json*> containers = containersOf(job);
  if (containers.empty()) return std::nullopt;
  const Json& container = *containers.front();
  HookMigration m;

  std::string jobImage = digString(container, {"image"});
  auto [jobValue, jobUnresolved] = chart.expand(jobImage, table);
  std::string jobRaw = restoreActions(jobImage, table);
  const Json* workload = nullptr;
  for (const Json* w : workloads) {
    for (const Json* c : containersOf(*w)) {
      std::string image = digString(*c, {"image"});
      auto [value, unresolved] = chart.expand(image, table);
      // Images match when their source text is the same, even if its values are unknown, or when
      // both resolve fully to the same text. So a literal "r:t" matches a template that expands to
      // "r:t", but a half-resolved image never matches by value.
      if (restoreActions(image, table) == jobRaw ||
          (jobUnresolved.empty() && unresolved.empty() && !value.empty() && value == jobValue)) {
        workload = w;
        break;
      }
    }
    if (workload != nullptr) break;
  }
  if (workload == nullptr) {
    // With several Deployments the choice would be a guess, so nothing is proposed. A StatefulSet
    // can match by image but is not picked here.
    if (!oneDeployment) return std::nullopt;
    for (const Json* w : workloads) {
      if (digString(*w, {"kind"}) == "Deployment") {
        workload = w;
        break;
      }
    }
    if (workload == nullptr) return std::nullopt;
    m.comments.push_back("The Job image is not the one a service runs. It was put on the only Deployment in the chart");
  }

  auto [name, nameUnresolved] = chart.expand(digString(*workload, {"metadata", "name"}), table);
  m.service = cleanName(name);
  // Checked after cleaning, because a name can resolve and still have nothing left that a service
  // name may hold.
  if (!nameUnresolved.empty() || m.service.empty()) {
    m.service = chart.release;
    m.comments.push_back(
        "The Deployment name is a template so the service was named after its chart folder. Check it");
  }
  // A chart at the top of the repository has no folder name to fall back on.
  if (m.service.empty()) return std::nullopt;

  std::vector<std::string> commandUnresolved;
  // The command goes before args whatever their order in the manifest, as Kubernetes appends args
  // to the command.
  for (const char* key : {"command", "args"}) {
    const Json* list = member(container, key);
    if (list == nullptr) continue;
    for (const std::string& word : stringList(*list)) {
      auto [value, unresolved] = chart.expand(word, table);
      m.command.push_back(std::move(value));
      commandUnresolved.insert(commandUnresolved.end(), unresolved.begin(), unresolved.end());
    }
  }
  if (m.command.empty()) return std::nullopt;

  // Names set by any container of the workload. The Job's variables of the same name are left out
  // below, even where their values differ.
  std::set<std::string> workloadEnv;
  for (const Json* c : containersOf(*workload)) {
    for (const Json* item : mappingItems(*c, {"env"})) {
      workloadEnv.insert(restoreActions(digString(*item, {"name"}), table));
    }
  }
  for (const Json* item : mappingItems(container, {"env"})) {
    std::string var = restoreActions(digString(*item, {"name"}), table);
    if (var.empty() || workloadEnv.count(var) > 0 || isKnownVariable(m.service, var)) continue;
    // The order of these cases matters: a reference has no value to copy, and a name that looks
    // like a credential must be caught before its value is expanded and written out.
    if (const Json* from = member(*item, "valueFrom"); from != nullptr && !from->is_null()) {
      m.comments.push_back(var + " is read from a Secret or a ConfigMap in the Job. Set it in tovra.env");
    } else if (spec::looksLikeCredential(var)) {
      m.env[var] = "{{ .Secret." + var + " }}";
    } else {
      auto [value, unresolved] = chart.expand(digString(*item, {"value"}), table);
      // The variable is left out of env, and the comment names just the first action that could
      // not be filled in.
      if (!unresolved.empty()) {
        m.comments.push_back(var + " is " + unresolved.front() +
                             " in the Job and that is not a value in values.yaml. Add it under env");
      } else if (spec::urlPassword(value)) {
        // The main file is in git: the password goes into a secret.
        m.env[var] = "{{ .Secret." + var + " }}";
        m.comments.push_back(var + " was " + spec::withoutPasswords(value) + ". Set it as a secret");
      } else {
        m.env[var] = value;
      }
    }
  }
  // These words stay in the command in their source form, so each comment quotes text that can be
  // found there.
  for (const std::string& action : commandUnresolved) {
    m.comments.push_back(action + " is not a value in values.yaml. Replace it with what it should be");
  }
  m.job = chart.expand(digString(job, {"metadata", "name"}), table).first;
  m.file = sys::Clean(chart.dir + "/" + file);
  return m;
}

std::vector<HookMigration> hookMigrations(const std::string& folder, const std::vector<std::string>& charts,
                                          const KnownVariable& isKnownVariable) {
  RepoFiles repo(folder);
  return hookMigrations(repo, charts, isKnownVariable);
}

std::vector<HookMigration> hookMigrations(RepoFiles& repo, const std::vector<std::string>& charts,
                                          const KnownVariable& isKnownVariable) {
  std::vector<HookMigration> out;
  std::set<std::string> taken;
  for (const std::string& dir : charts) {
    ChartTemplate chart;
    chart.dir = dir;
    chart.release = cleanName(sys::Base(dir));
    // A missing or unreadable values.yaml leaves chart.values empty. The templates are still read,
    // with their values references unresolved.
    if (auto data = repo.read(dir == "." ? "values.yaml" : dir + "/values.yaml"); data.ok()) {
      if (auto values = yaml::ReadJSON(*data); values.ok() && values->is_object()) chart.values = std::move(*values);
    }
    auto [docs, table] = chartDocs(repo, dir);
    // Holds pointers into docs, which must not change or go away while they are in use. All
    // workloads are collected before any Job is looked at, so a Job may come before its
    // Deployment.
    std::vector<const Json*> workloads;
    int deployments = 0;
    for (const ChartDoc& d : docs) {
      std::string kind = digString(d.obj, {"kind"});
      if (kind == "Deployment" || kind == "StatefulSet") workloads.push_back(&d.obj);
      if (kind == "Deployment") ++deployments;
    }
    for (const ChartDoc& d : docs) {
      if (!isMigrationHook(d.obj)) continue;
      auto m = migration(chart, d.file, d.obj, deployments == 1, workloads, table, isKnownVariable);
      // The first migration for a service wins, across all charts in the order given. A Job that
      // yields nothing does not take the name.
      if (m && taken.insert(m->service).second) out.push_back(std::move(*m));
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const HookMigration& a, const HookMigration& b) { return a.service < b.service; });
  return out;
}

}  // namespace tovra::draft
