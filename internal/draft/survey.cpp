// The survey of a repository (Dockerfiles, .env files, charts) and the
// assembly of the draft from it.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

#include <re2/re2.h>

#include "internal/base/strings.h"
#include "internal/draft/parts.h"
#include "internal/format/utf8.h"
#include "internal/sys/files.h"

namespace tovra::draft {
namespace {

// Matches anywhere in the name and in any letter case, so both "web" and "webhook" count as
// public. The pattern is compiled once, on the first call.
const RE2& publicPattern() {
  static const RE2 re("(?i)(web|frontend|front|ui|portal|app|api|gateway|backend|admin)");
  return re;
}
// The stage word must stand between separators or at an end of the text: "db-prod" and "staging"
// match, "delivery" does not although "live" is inside it.
const RE2& productionPattern() {
  static const RE2 re("(?i)(^|[._-])(prod|production|staging|stage|sandbox|live|preprod|uat)([._-]|$)");
  return re;
}

// substr clamps the length, so a text shorter than p compares unequal instead of failing.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// --- the walk ----------------------------------------------------------------

constexpr std::string_view kNeverEntered[] = {".git", "node_modules", "vendor", ".venv", "venv",
                                              "dist", "build",        "target", "tovra"};
constexpr std::string_view kClimbedOut[] = {"docker", ".docker", "build", "deploy", "ci", "container", "image"};

template <std::size_t N>
bool oneOf(std::string_view s, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// Accepts ".env", ".env.local" and "local.env", but not ".envrc". tovra.env is kept out by name.
bool isEnvFile(std::string_view name) {
  return name == ".env" || startsWith(name, ".env.") || (endsWith(name, ".env") && name != "tovra.env");
}

// What is left of an env file name without its ".env": ".env.prod" gives ".prod", "prod.env" gives
// "prod" and plain ".env" gives nothing.
std::string_view stagePart(std::string_view name) {
  if (startsWith(name, ".env")) name.remove_prefix(4);
  if (endsWith(name, ".env")) name.remove_suffix(4);
  return name;
}

struct EnvChoice {
  std::string name;
  int rank = 0;
};

struct Survey {
  std::vector<Found> dockerfiles;             // walk order
  // One file per folder, the one with the lowest envRank.
  std::map<std::string, EnvChoice> envFiles;  // folder to its chosen file
  std::vector<std::string> charts;            // walk order
};

std::string parentOf(std::string_view rel) { return sys::Dir(std::string(rel)); }

// Takes the service name from the folder the Dockerfile belongs to, climbing out of folders that
// merely hold build files. "shop/docker/Dockerfile" gives context "shop", name "shop" and
// dockerfile "docker/Dockerfile". The name can still be empty when the repository's own name
// cleans to nothing; survey drops such an entry.
Found nameDockerfile(const std::string& rel, const std::string& repoName) {
  std::string dir = parentOf(rel);
  std::string context = dir;
  // The parent test stops the climb at a top-level folder: "docker/Dockerfile" keeps the context
  // "docker" rather than taking the whole repository.
  while (oneOf(format::ToLower(sys::Base(context), true), kClimbedOut) && parentOf(context) != ".") {
    context = parentOf(context);
  }
  Found f;
  f.context = context;
  f.name = cleanName(sys::Base(context));
  if (dir == "." || f.name.empty()) f.name = repoName;
  // context is a leading part of rel here, and the extra 1 skips the slash after it.
  if (context != dir) f.dockerfile = rel.substr(context.size() + 1);
  return f;
}

Survey survey(const std::string& folder, const std::string& envFile) {
  Survey s;
  // Made absolute first, since a folder given as "." has no last part to name a service after.
  std::string repoName = cleanName(sys::Base(absOr(folder)));
  sys::WalkTree(folder, [&](const std::string& rel, bool isDir) {
    std::string_view name = sys::Base(rel);
    if (isDir) return !neverEntered(name);
    if (name == "Chart.yaml") {
      s.charts.push_back(parentOf(rel));
    } else if (name == "Dockerfile") {
      Found f = nameDockerfile(rel, repoName);
      // A name made only of punctuation names no service.
      if (!f.name.empty()) s.dockerfiles.push_back(std::move(f));
    } else if (isEnvFile(name)) {
      // Tested before ranking, so a production or staging file is not chosen even when it is the
      // one env file in its folder.
      if (RE2::PartialMatch(stagePart(name), productionPattern())) return false;
      int rank = envRank(name, envFile);
      auto [it, added] = s.envFiles.try_emplace(parentOf(rel), EnvChoice{std::string(name), rank});
      // Strictly less, so of two files with equal rank the first one walked stays.
      if (!added && rank < it->second.rank) it->second = EnvChoice{std::string(name), rank};
    }
    return false;
  });
  return s;
}

// The top context holds the top folder alone. Otherwise a Dockerfile at the top would claim the
// env files of every folder that has no service. The added slash keeps "api" from holding
// "api-v2".
bool contextHolds(const std::string& context, const std::string& folder) {
  if (context == ".") return folder == ".";
  return folder == context || startsWith(folder, context + "/");
}

}  // namespace

// --- shared helpers ----------------------------------------------------------

std::string RepoFiles::path(std::string_view rel) const {
  if (rel == "." || rel.empty()) return folder_;
  return sys::Join(folder_, rel);
}

// Besides answering, this records the path when it leads out, so calling it is what fills
// outside().
bool RepoFiles::inside(std::string_view rel) {
  Result<bool> holds = enclosure_.Holds(path(rel));
  if (holds.ok() && !*holds) {
    // Cleaned before the search, so two spellings of one path are noted once.
    std::string r = sys::Clean(rel);
    if (std::find(outside_.begin(), outside_.end(), r) == outside_.end()) outside_.push_back(std::move(r));
  }
  // One that cannot be looked at fails when it is opened.
  return !holds.ok() || *holds;
}

// The enclosure is checked before the file is opened, and a refused path ends up in outside()
// through inside().
Result<std::string> RepoFiles::read(std::string_view rel) {
  if (!inside(rel)) return Error(std::string(rel) + " leads out of the repository");
  Result<std::string> data = sys::ReadRegularFile(path(rel), kMaxReadFile);
  // EFBIG marks a file over the limit. Other failures go back to the caller without being
  // remembered.
  if (const auto* d = data.ok() ? nullptr : data.error().detail<sys::SysErrorDetail>(); d != nullptr && d->errnum == EFBIG) {
    std::string r = sys::Clean(rel);
    if (std::find(tooLarge_.begin(), tooLarge_.end(), r) == tooLarge_.end()) tooLarge_.push_back(std::move(r));
  }
  return data;
}

// Compares the whole name with case: "build" is passed over, "Build" and "builder" are not.
bool neverEntered(std::string_view name) { return oneOf(name, kNeverEntered); }

// "My_App  v2" becomes "my-app-v2": the underscore and the two spaces are each a run and give one
// '-'. Hyphens already in the text are kept one by one, so "a--b" stays as it is.
std::string cleanName(std::string_view text) {
  std::string out;
  bool dash = false;  // a run of other characters is pending
  // Every byte of a character that is not ASCII once lowered is one of the
  // others, and a run of them makes one '-' however long it is.
  for (char c : format::ToLower(text)) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!keep) {
      dash = true;
      continue;
    }
    if (dash) out += '-';
    dash = false;
    out += c;
  }
  if (dash) out += '-';
  auto trim = [](std::string& s) {
    std::size_t b = s.find_first_not_of('-');
    if (b == std::string::npos) {
      s.clear();
      return;
    }
    std::size_t e = s.find_last_not_of('-');
    s = s.substr(b, e - b + 1);
  };
  trim(out);
  // What is left is ASCII, so cutting at a byte cannot split a character. The cut can leave a '-'
  // at the end, hence the second trim.
  if (out.size() > 40) {
    out.resize(40);
    trim(out);
  }
  return out;
}

std::string absOr(const std::string& path) {
  if (!path.empty() && path.front() == '/') return sys::Clean(path);
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return path;
  return sys::Clean(std::string(buf) + "/" + path);
}

// With envFile "dev", "dev.env" and ".env.dev" rank 0, ".env.local" 1, ".env" 2, ".env.example" 3
// and "web.env" 4. The tests run from best to worst, so with envFile "local" the name ".env.local"
// gets 0, not 1.
int envRank(std::string_view name, std::string_view envFile) {
  std::string lower = format::ToLower(name, true);
  std::string value(envFile);
  if (lower == value + ".env" || lower == ".env." + value) return 0;
  if (lower == "local.env" || lower == ".env.local") return 1;
  if (lower == ".env") return 2;
  if (lower == ".env.sample" || lower == "example.env" || lower == ".env.example") return 3;
  return 4;
}

// The position i is shared by the outer loop and the skipping of multi-line values, so reading
// resumes after the closing line. each is called in file order, and key points into text.
void forEachEnvPair(std::string_view text, const std::function<void(std::string_view key, std::string value)>& each) {
  std::size_t i = 0;
  auto nextLine = [&] {
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    // After the last line this passes text.size(), which is what ends the loops.
    i = j + 1;
    return line;
  };
  while (i <= text.size()) {
    std::string_view line = TrimSpace(nextLine());
    if (startsWith(line, "export ")) line = TrimSpace(line.substr(7));
    // The first '=' splits the line: "URL=a=b" gives the value "a=b".
    std::size_t eq = line.find('=');
    // The npos test comes first because front() needs a line that is not empty.
    if (eq == std::string_view::npos || line.front() == '#') continue;
    std::string_view key = TrimSpace(line.substr(0, eq));
    std::string_view value = TrimSpace(line.substr(eq + 1));
    if (key.empty() || key.find_first_of(" \t") != std::string_view::npos) continue;
    std::string v;
    // The value opens with a quote that does not close it on this line. A lone quote has to be
    // tested by size, since its first and last characters are the same one.
    if (!value.empty() && (value.front() == '"' || value.front() == '\'') &&
        (value.size() == 1 || value.back() != value.front())) {
      char quote = value.front();
      // Swallows lines up to one ending in the same quote, or to the end of the text when there is
      // none. Their content is dropped and the marker takes its place.
      while (i <= text.size()) {
        std::string_view next = TrimSpace(nextLine());
        if (!next.empty() && next.back() == quote) break;
      }
      v = kMultilineMarker;
    } else {
      // Strips quotes of both kinds from both ends; a value made of nothing but quotes becomes
      // empty.
      std::size_t b = value.find_first_not_of("\"'");
      std::size_t e = value.find_last_not_of("\"'");
      v = b == std::string_view::npos ? std::string() : std::string(value.substr(b, e - b + 1));
    }
    each(key, std::move(v));
  }
}

std::vector<EnvPair> parseEnvFile(std::string_view text) {
  std::vector<EnvPair> out;
  PositionIndex seen;
  auto keyAt = [&out](std::size_t at) -> const std::string& { return out[at].key; };
  forEachEnvPair(text, [&](std::string_view key, std::string value) {
    // The index stores positions and reads keys back through keyAt, so the pair must be appended
    // at exactly the position just inserted.
    if (seen.insert(key, out.size(), keyAt).second) out.push_back({std::string(key), std::move(value)});
  });
  return out;
}

std::optional<std::int32_t> portNumber(std::string_view text) {
  // Ten digits at most keep n far below the 64-bit limit. Leading zeros are accepted: "0080" is
  // 80.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 65535) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

void PortList::add(ComposePort port) {
  // The set copies the protocol before the port is moved. 53 TCP and 53 UDP are different entries
  // and both stay.
  if (seen_.emplace(port.port, port.protocol).second) ports_.push_back(std::move(port));
}

// "EXPOSE 8080 53/udp $PORT" gives 8080 TCP and 53 UDP; $PORT is no number and is left out. The
// instruction is recognised in any letter case.
std::vector<ComposePort> exposedPorts(std::string_view text) {
  PortList ports;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    i = j + 1;
    std::vector<std::string_view> fields;
    for (std::size_t k = 0; k < line.size();) {
      while (k < line.size() && IsASCIISpace(line[k])) ++k;
      std::size_t start = k;
      while (k < line.size() && !IsASCIISpace(line[k])) ++k;
      if (k > start) fields.push_back(line.substr(start, k - start));
    }
    if (fields.size() < 2 || ToLowerASCII(fields[0]) != "expose") continue;
    for (std::size_t f = 1; f < fields.size(); ++f) {
      std::string_view field = fields[f];
      std::string protocol = "TCP";
      if (std::size_t slash = field.find('/'); slash != std::string_view::npos) {
        if (ToLowerASCII(field.substr(slash + 1)) == "udp") protocol = "UDP";
        field = field.substr(0, slash);
      }
      auto port = portNumber(field);
      // The same port and protocol twice would give a Service two ports of
      // one name, which Kubernetes refuses.
      if (port) ports.add({*port, protocol});
    }
  }
  return ports.take();
}

std::vector<ComposePort> dockerfilePorts(const std::string& path) {
  auto text = sys::ReadRegularFile(path, kMaxReadFile);
  // The caller cannot tell an unreadable file from one that declares no ports.
  if (!text.ok()) return {};
  return exposedPorts(*text);
}

// --- the variables table -------------------------------------------------------

void VariableTable::addVariable(const std::string& section, const std::string& key, const std::string& value,
                                bool tpl, const std::string& comment) {
  // sections_ and keys_ gain a section in the same call, and isKnownVariable relies on that.
  std::deque<EnvLine>& lines = sections_[section];
  auto keyAt = [&lines](std::size_t at) -> const std::string& { return lines[at].key; };
  // lines.size() is the place the new line takes below; nothing may be added to lines in between.
  if (!keys_[section].insert(key, lines.size(), keyAt).second) return;
  lines.push_back({key, value, tpl, comment});
}

bool VariableTable::isKnownVariable(const std::string& service, const std::string& key) const {
  auto known = [&](const std::string& section) {
    auto lines = sections_.find(section);
    if (lines == sections_.end()) return false;
    auto keyAt = [&lines](std::size_t at) -> const std::string& { return lines->second[at].key; };
    // at() finds its entry because addVariable creates both maps' entries together.
    return keys_.at(section).find(key, keyAt) != PositionIndex::npos;
  };
  return known("") || known(service);
}

// --- the draft -----------------------------------------------------------------

bool NeverReadStage(std::string_view envFile) { return RE2::PartialMatch(envFile, productionPattern()); }

// The order of the steps matters. Env files fill vars before the Helm hooks ask which variables
// are known, and draftCompose may change both services and vars, so the manifests, the spec and
// the variables file are written after it. A compose file that readCompose reports as an error
// ends the draft with that error.
Result<InitDraft> draftInit(const std::string& folder, const std::string& envFile) {
  InitDraft draft;
  RepoFiles repo(folder);
  Survey s = survey(folder, envFile);

  // The service table.
  std::vector<Found> dockerfiles = s.dockerfiles;
  // Stable, so Dockerfiles with the same name stay in walk order and the first one walked becomes
  // the service. The others remain in this list and still count when env files are matched to
  // contexts.
  std::stable_sort(dockerfiles.begin(), dockerfiles.end(),
                   [](const Found& a, const Found& b) { return a.name < b.name; });
  ServiceTable services;
  for (const Found& f : dockerfiles) {
    if (services.count(f.name) > 0) continue;
    DraftService svc;
    svc.build = f;
    svc.isPublic = RE2::PartialMatch(f.name, publicPattern());
    services.emplace(f.name, std::move(svc));
  }

  // Reading the chosen env files in ascending folder order, each into the
  // section of the deepest context holding its folder; the first definition
  // of a key in a section wins.
  VariableTable vars;
  for (const auto& [dir, choice] : s.envFiles) {
    auto text = repo.read(dir == "." ? choice.name : dir + "/" + choice.name);
    // A file with NUL bytes is not a text file whatever its name.
    if (!text.ok() || text->find('\0') != std::string::npos) continue;
    // A folder named "env" or "environments" speaks for its parent: "api/env/local.env" is matched
    // as if it lay in "api".
    std::string folderOf = dir;
    std::string_view last = sys::Base(dir);
    if (last == "environments" || last == "env") folderOf = parentOf(dir);
    const Found* best = nullptr;
    for (const Found& f : dockerfiles) {
      // The longest context is the deepest: for "shop/api/conf", "shop/api" wins over "shop".
      if (contextHolds(f.context, folderOf) && (best == nullptr || f.context.size() > best->context.size())) {
        best = &f;
      }
    }
    // A file that no context holds goes to the common section.
    const std::string section = best == nullptr ? "" : best->name;
    forEachEnvPair(*text, [&](std::string_view key, std::string value) {
      vars.addVariable(section, std::string(key), value, false, "");
    });
  }

  // Helm hook migrations.
  std::vector<std::string> charts = findCharts(repo, s.charts);
  draft.migrations = hookMigrations(repo, charts, [&vars](const std::string& service, const std::string& key) {
    return vars.isKnownVariable(service, key);
  });
  // Adds an entry without a build when no Dockerfile named the service; the manifest loop below
  // passes over such entries. When two migrations name one service, the later one stays in the
  // table.
  for (const HookMigration& m : draft.migrations) services[m.service].migrate = m;

  // The compose file.
  TOVRA_ASSIGN_OR_RETURN(auto compose, readCompose(repo));
  // Each port to the drafted services that listen on it.
  std::map<std::int32_t, std::set<std::string>> listening;
  if (compose.has_value()) {
    draft.compose = compose->file;
    for (const auto& [name, ports] : draftCompose(draft, *compose, services, dockerfiles, vars)) {
      for (const ComposePort& p : ports) listening[p.port].insert(name);
    }
  }

  // Manifests of the services built from Dockerfiles.
  for (const auto& [name, svc] : services) {
    if (!svc.build) continue;
    // Cleaning turns "./Dockerfile", from the top context, into "Dockerfile".
    std::string path = sys::Clean(svc.build->context + "/" +
                                 (svc.build->dockerfile.empty() ? "Dockerfile" : svc.build->dockerfile));
    // Ports from the compose file come first; EXPOSE lines are read when it gave none.
    std::vector<ComposePort> ports = svc.ports;
    if (ports.empty()) {
      // Read through repo, so a Dockerfile that leads out or is too large is noted for the report
      // and simply yields no ports.
      if (auto text = repo.read(path); text.ok()) ports = exposedPorts(*text);
    }
    draft.files.push_back({"tovra/" + name + "/" + name + ".yaml", builtManifest(name, path, ports)});
    if (ports.empty()) draft.builtNoPorts.push_back(name);
    for (const ComposePort& p : ports) listening[p.port].insert(name);
  }

  // Lists the charts the walk met, not the ones findCharts adds.
  for (const std::string& c : s.charts) {
    if (c != "tovra" && !startsWith(c, "tovra/")) draft.charts.push_back(c);
  }
  draft.yaml = writeDraftSpec(services, compose.has_value() ? &*compose : nullptr);
  // A laptop's address is a service's only when one service has its port.
  std::map<std::int32_t, std::string> localPorts;
  // If web and api both listen on 8080, the port gets no entry; if db alone has 5432, that port
  // maps to db.
  for (const auto& [port, names] : listening) {
    if (names.size() == 1) localPorts[port] = *names.begin();
  }
  std::tie(draft.env, draft.secrets) = writeDraftEnv(vars, draft.compose, localPorts);
  // The secrets the migrations read are set the same way.
  std::set<std::string> secrets(draft.secrets.begin(), draft.secrets.end());
  for (const HookMigration& m : draft.migrations) {
    for (const auto& [key, value] : m.env) {
      // Counts when the value is exactly a reference to the secret of the variable's own name, as
      // DB_URL set to "{{ .Secret.DB_URL }}".
      if (value == "{{ .Secret." + key + " }}") secrets.insert(key);
    }
  }
  // Going through the set leaves the names ascending and without repeats.
  draft.secrets.assign(secrets.begin(), secrets.end());
  // Copied last, because each read through repo, down to the Dockerfiles above, can add to these
  // lists.
  draft.outside = repo.outside();
  draft.tooLarge = repo.tooLarge();
  return draft;
}

}  // namespace tovra::draft
