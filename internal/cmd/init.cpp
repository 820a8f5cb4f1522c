// The init command: the survey of a repository (Dockerfiles, .env files,
// charts), the assembly of the draft, and the writing of it with its report.
#include "internal/cmd/init.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>
#include <utf8proc.h>

#include "internal/base/strings.h"
#include "internal/cmd/root.h"
#include "internal/format/safe.h"
#include "internal/format/utf8.h"
#include "internal/sys/files.h"
#include "internal/ui/printer.h"
#include "internal/yaml/write.h"
#include "pkg/tovraspec/load.h"

namespace tovra::cmd {
namespace init {
namespace {

// Where a developer reads about every key of the main file.
constexpr std::string_view kProjectFolderDoc = "the tovra README (The project folder)";

const RE2& credentialPattern() {
  static const RE2 re("(?i)(password|passwd|secret|credential|private_?key)|(token|_key|^key|apikey)$");
  return re;
}
const RE2& publicPattern() {
  static const RE2 re("(?i)(web|frontend|front|ui|portal|app|api|gateway|backend|admin)");
  return re;
}
const RE2& productionPattern() {
  static const RE2 re("(?i)(^|[._-])(prod|production|staging|stage|sandbox|live|preprod|uat)([._-]|$)");
  return re;
}
const RE2& localhostPattern() {
  static const RE2 re("(?i)(localhost|127\\.0\\.0\\.1)(:\\d+)?");
  return re;
}
const RE2& variableNamePattern() {
  static const RE2 re("^[A-Za-z_][A-Za-z0-9_]*$");
  return re;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Unicode simple lower-casing; bytes that are not UTF-8 stay as they are.
std::string lowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      ++i;
      continue;
    }
    format::DecodedRune r = format::DecodeRune(s, i);
    if (!r.valid) {
      out += s[i];
      ++i;
      continue;
    }
    utf8proc_uint8_t buf[4];
    auto lower = utf8proc_tolower(static_cast<utf8proc_int32_t>(r.rune));
    auto n = utf8proc_encode_char(lower, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    i += static_cast<std::size_t>(r.size);
  }
  return out;
}

std::string join(const std::string& folder, std::string_view rel) {
  if (rel == "." || rel.empty()) return folder;
  return sys::Join(folder, rel);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// --- the walk ----------------------------------------------------------------

constexpr std::string_view kNeverEntered[] = {".git", "node_modules", "vendor", ".venv", "venv",
                                              "dist", "build",        "target", "tovra"};
constexpr std::string_view kClimbedOut[] = {"docker", ".docker", "build", "deploy", "ci", "container", "image"};

template <std::size_t N>
bool oneOf(std::string_view s, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

bool isEnvFile(std::string_view name) {
  return name == ".env" || startsWith(name, ".env.") || (endsWith(name, ".env") && name != "tovra.env");
}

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
  std::map<std::string, EnvChoice> envFiles;  // folder to its chosen file
  std::vector<std::string> charts;            // walk order
};

std::string parentOf(std::string_view rel) { return sys::Dir(std::string(rel)); }

Found nameDockerfile(const std::string& rel, const std::string& repoName) {
  std::string dir = parentOf(rel);
  std::string context = dir;
  while (oneOf(lowerUnicode(baseName(context)), kClimbedOut) && parentOf(context) != ".") {
    context = parentOf(context);
  }
  Found f;
  f.context = context;
  f.name = cleanName(baseName(context));
  if (dir == "." || f.name.empty()) f.name = repoName;
  if (context != dir) f.dockerfile = rel.substr(context.size() + 1);
  return f;
}

Survey survey(const std::string& folder, const std::string& envFile) {
  Survey s;
  std::string repoName = cleanName(baseName(absOr(folder)));
  walkTree(folder, [&](const std::string& rel, bool isDir) {
    std::string_view name = baseName(rel);
    if (isDir) return !neverEntered(name);
    if (name == "Chart.yaml") {
      s.charts.push_back(parentOf(rel));
    } else if (name == "Dockerfile") {
      Found f = nameDockerfile(rel, repoName);
      // A name made only of punctuation names no service.
      if (!f.name.empty()) s.dockerfiles.push_back(std::move(f));
    } else if (isEnvFile(name)) {
      if (RE2::PartialMatch(stagePart(name), productionPattern())) return false;
      int rank = envRank(name, envFile);
      auto [it, added] = s.envFiles.try_emplace(parentOf(rel), EnvChoice{std::string(name), rank});
      if (!added && rank < it->second.rank) it->second = EnvChoice{std::string(name), rank};
    }
    return false;
  });
  return s;
}

bool contextHolds(const std::string& context, const std::string& folder) {
  if (context == ".") return folder == ".";
  return folder == context || startsWith(folder, context + "/");
}

}  // namespace

// --- shared helpers ----------------------------------------------------------

Result<std::string> readRegularFile(const std::string& path) { return sys::ReadRegularFile(path); }

std::string RepoFiles::path(std::string_view rel) const { return join(folder_, rel); }

bool RepoFiles::inside(std::string_view rel) {
  Result<bool> holds = enclosure_.Holds(path(rel));
  if (holds.ok() && !*holds) {
    std::string r = cleanPath(rel);
    if (std::find(outside_.begin(), outside_.end(), r) == outside_.end()) outside_.push_back(std::move(r));
  }
  // One that cannot be looked at fails when it is opened.
  return !holds.ok() || *holds;
}

Result<std::string> RepoFiles::read(std::string_view rel) {
  if (!inside(rel)) return Error(std::string(rel) + " leads out of the repository");
  return sys::ReadRegularFile(path(rel));
}

bool neverEntered(std::string_view name) { return oneOf(name, kNeverEntered); }

bool looksLikeCredential(std::string_view name) { return RE2::PartialMatch(name, credentialPattern()); }

bool isVariableName(std::string_view name) { return RE2::FullMatch(name, variableNamePattern()); }

std::string_view baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1) return path;
  return path.substr(slash + 1);
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // dropped
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

void walkTree(const std::string& root, const std::function<bool(const std::string& rel, bool isDir)>& visit) {
  struct Entry {
    std::string rel;
    bool isDir;
  };
  std::vector<Entry> stack;
  auto list = [&](const std::string& rel) {
    std::string path = join(root, rel);
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return;
    std::vector<Entry> entries;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      bool dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        std::string full = sys::Join(path, name);
        if (::lstat(full.c_str(), &st) != 0) continue;
        dir = S_ISDIR(st.st_mode);
      }
      entries.push_back({rel.empty() ? std::string(name) : rel + "/" + std::string(name), dir});
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.rel > b.rel; });
    for (Entry& e : entries) stack.push_back(std::move(e));
  };
  list("");
  while (!stack.empty()) {
    Entry e = std::move(stack.back());
    stack.pop_back();
    if (visit(e.rel, e.isDir) && e.isDir) list(e.rel);
  }
}

std::string cleanName(std::string_view text) {
  std::string out;
  bool dash = false;  // a run of other characters is pending
  for (std::size_t i = 0; i < text.size();) {
    char32_t rune;
    int size = 1;
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      rune = c;
    } else {
      format::DecodedRune r = format::DecodeRune(text, i);
      size = r.size;
      rune = r.valid ? static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r.rune))) : 0xFFFD;
    }
    i += static_cast<std::size_t>(size);
    if (rune >= 'A' && rune <= 'Z') rune = rune - 'A' + 'a';
    bool keep = (rune >= 'a' && rune <= 'z') || (rune >= '0' && rune <= '9') || rune == '-';
    if (!keep) {
      dash = true;
      continue;
    }
    if (dash) out += '-';
    dash = false;
    out += static_cast<char>(rune);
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
  if (out.size() > 40) {
    out.resize(40);
    trim(out);
  }
  return out;
}

std::string absOr(const std::string& path) {
  if (!path.empty() && path.front() == '/') return cleanPath(path);
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return path;
  return cleanPath(std::string(buf) + "/" + path);
}

int envRank(std::string_view name, std::string_view envFile) {
  std::string lower = lowerUnicode(name);
  std::string value(envFile);
  if (lower == value + ".env" || lower == ".env." + value) return 0;
  if (lower == "local.env" || lower == ".env.local") return 1;
  if (lower == ".env") return 2;
  if (lower == ".env.sample" || lower == "example.env" || lower == ".env.example") return 3;
  return 4;
}

std::vector<EnvPair> parseEnvFile(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t i = 0; i <= text.size();) {
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    lines.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  std::vector<EnvPair> out;
  std::set<std::string_view> seen;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = TrimSpace(lines[n]);
    if (startsWith(line, "export ")) line = TrimSpace(line.substr(7));
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || line.front() == '#') continue;
    std::string_view key = TrimSpace(line.substr(0, eq));
    std::string_view value = TrimSpace(line.substr(eq + 1));
    if (key.empty() || key.find_first_of(" \t") != std::string_view::npos) continue;
    std::string v;
    if (!value.empty() && (value.front() == '"' || value.front() == '\'') &&
        (value.size() == 1 || value.back() != value.front())) {
      char quote = value.front();
      while (n + 1 < lines.size()) {
        ++n;
        std::string_view next = TrimSpace(lines[n]);
        if (!next.empty() && next.back() == quote) break;
      }
      v = kMultilineMarker;
    } else {
      std::size_t b = value.find_first_not_of("\"'");
      std::size_t e = value.find_last_not_of("\"'");
      v = b == std::string_view::npos ? std::string() : std::string(value.substr(b, e - b + 1));
    }
    if (seen.insert(key).second) out.push_back({std::string(key), std::move(v)});
  }
  return out;
}

std::optional<std::int32_t> portNumber(std::string_view text) {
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
  if (seen_.emplace(port.port, port.protocol).second) ports_.push_back(std::move(port));
}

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
  auto text = readRegularFile(path);
  if (!text.ok()) return {};
  return exposedPorts(*text);
}

// --- the variables table -------------------------------------------------------

void VariableTable::addVariable(const std::string& section, const std::string& key, const std::string& value,
                                bool tpl, const std::string& comment) {
  if (!present_.insert({section, key}).second) return;
  sections_[section].push_back({key, value, tpl, comment});
}

bool VariableTable::isKnownVariable(const std::string& service, const std::string& key) const {
  return present_.count({"", key}) > 0 || present_.count({service, key}) > 0;
}

// --- the draft -----------------------------------------------------------------

Result<InitDraft> draftInit(const std::string& folder, const std::string& envFile) {
  InitDraft draft;
  RepoFiles repo(folder);
  Survey s = survey(folder, envFile);

  // Reading the chosen env files: the first definition of a key in a section
  // folder wins, in ascending folder order.
  struct Recorded {
    std::string folder;
    EnvPair pair;
  };
  std::vector<Recorded> recorded;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& [dir, choice] : s.envFiles) {
    auto text = repo.read(dir == "." ? choice.name : dir + "/" + choice.name);
    // A file with NUL bytes is not a text file whatever its name.
    if (!text.ok() || text->find('\0') != std::string::npos) continue;
    std::string section = dir;
    std::string_view last = baseName(dir);
    if (last == "environments" || last == "env") section = parentOf(dir);
    for (EnvPair& p : parseEnvFile(*text)) {
      if (seen.insert({section, p.key}).second) recorded.push_back({section, std::move(p)});
    }
  }

  // The service table.
  std::vector<Found> dockerfiles = s.dockerfiles;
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

  // Giving variables to sections: the deepest context holding the folder.
  VariableTable vars;
  for (const Recorded& r : recorded) {
    const Found* best = nullptr;
    for (const Found& f : dockerfiles) {
      if (contextHolds(f.context, r.folder) && (best == nullptr || f.context.size() > best->context.size())) {
        best = &f;
      }
    }
    vars.addVariable(best == nullptr ? "" : best->name, r.pair.key, r.pair.value, false, "");
  }

  // Helm hook migrations.
  std::vector<std::string> charts = findCharts(repo, s.charts);
  draft.migrations = hookMigrations(repo, charts, [&vars](const std::string& service, const std::string& key) {
    return vars.isKnownVariable(service, key);
  });
  for (const HookMigration& m : draft.migrations) services[m.service].migrate = m;

  // The compose file.
  auto compose = readCompose(repo);
  if (!compose.ok()) return compose.error();
  if (compose->has_value()) {
    draft.compose = (*compose)->file;
    draftCompose(draft, **compose, services, dockerfiles, vars);
  }

  // Manifests of the services built from Dockerfiles.
  for (const auto& [name, svc] : services) {
    if (!svc.build) continue;
    std::string path = cleanPath(svc.build->context + "/" +
                                 (svc.build->dockerfile.empty() ? "Dockerfile" : svc.build->dockerfile));
    std::vector<ComposePort> ports = svc.ports;
    if (ports.empty()) {
      if (auto text = repo.read(path); text.ok()) ports = exposedPorts(*text);
    }
    draft.files.push_back({"tovra/" + name + "/" + name + ".yaml", builtManifest(name, path, ports)});
    if (ports.empty()) draft.builtNoPorts.push_back(name);
  }

  for (const std::string& c : s.charts) {
    if (c != "tovra" && !startsWith(c, "tovra/")) draft.charts.push_back(c);
  }
  draft.yaml = writeDraftSpec(services, compose->has_value() ? &**compose : nullptr);
  std::tie(draft.env, draft.secrets) = writeDraftEnv(vars, draft.compose);
  draft.outside = repo.outside();
  return draft;
}

// --- texts of the main file and the variables file -------------------------------

std::string writeDraftSpec(const ServiceTable& services, const ComposeProject* compose) {
  std::string out;
  out += "# Drafted by tovra init. Read it and correct it before you commit it.\n";
  out += "# Every folder under tovra/ holding a Helm chart or a kustomization or manifests is deployed.\n";
  if (compose != nullptr) {
    out += "# The manifests drafted from " + commentText(compose->file) +
           " are under tovra/ too. Compose is never deployed.\n";
  }
  out += "# See ";
  out += kProjectFolderDoc;
  out += " for every option.\n";
  out += "version: 1\n";
  out += "mode: full\n";
  if (services.empty()) return out;
  out += "services:\n";
  for (const auto& [name, svc] : services) {
    out += "  " + yamlName(name) + ":\n";
    if (svc.build) {
      out += "    build: {context: " + yamlName(svc.build->context);
      if (!svc.build->dockerfile.empty()) out += ", dockerfile: " + yamlName(svc.build->dockerfile);
      out += "}\n";
    }
    if (svc.isPublic) out += "    public: true\n";
    if (svc.migrate) {
      const HookMigration& m = *svc.migrate;
      out += "    # From the Helm hook Job " + commentText(m.job) + " in " + commentText(m.file) + ".\n";
      out += "    # Tovra runs it with this service's image and variables before the service starts.\n";
      for (const std::string& c : m.comments) out += "    # " + commentText(c) + ".\n";
      out += "    migrate:\n";
      out += "      command: " + qList(m.command) + "\n";
      if (!m.env.empty()) {
        out += "      env:\n";
        for (const auto& [key, value] : m.env) {
          out += "        " + (yaml::NeedsQuotes(key) ? q(key) : key) + ": " + q(value) + "\n";
        }
      }
    }
    if (!svc.dependsOn.empty()) {
      out += "    dependsOn: [";
      for (std::size_t i = 0; i < svc.dependsOn.size(); ++i) {
        if (i > 0) out += ", ";
        out += yamlName(svc.dependsOn[i]);
      }
      out += "]\n";
    }
  }
  return out;
}

std::string quoteIfNeeded(const std::string& value) {
  // Line breaks and white space at either end would not survive an unquoted
  // value; backslashes are doubled so that the reader's escapes give them back.
  bool needs = value.find_first_of(" #\"'\n\r") != std::string::npos || TrimSpace(value) != value;
  if (!needs) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

bool writeEnvLine(std::string& out, const std::string& key, const std::string& value, bool tpl,
                  const std::string& comment) {
  if (!isVariableName(key)) {
    // The variables file cannot hold it; the value stays out of git too.
    out += "# " + commentText(key) + " is not a variable name a service can be given, so it was left out.\n";
    return false;
  }
  if (!comment.empty()) out += "# " + commentText(comment) + ".\n";
  if (value == kMultilineMarker || looksLikeCredential(key)) {
    out += key + "={{ .Secret." + key + " }}\n";
    return true;
  }
  if (tpl && value.find_first_of("#\"'\n\r") == std::string::npos && TrimSpace(value) == value) {
    out += key + "=" + value + "\n";
    return false;
  }
  if (RE2::PartialMatch(value, localhostPattern())) {
    out += "# " + key + " pointed at " + commentText(value) +
           " on a laptop. Point it at a service of the environment.\n";
  }
  if (!tpl && value.find("{{") != std::string::npos) {
    // Not a template of ours: single quotes keep it from being rendered.
    if (value.find_first_of("'\n\r") == std::string::npos) {
      out += key + "='" + value + "'\n";
      return false;
    }
    out += "# " + key + " holds {{ and will be read as a template. Check it.\n";
  }
  out += key + "=" + quoteIfNeeded(value) + "\n";
  return false;
}

std::pair<std::string, std::vector<std::string>> writeDraftEnv(const VariableTable& vars,
                                                               const std::string& composeFile) {
  std::string out = "# Drafted by tovra init from the .env files in this repository.\n";
  if (!composeFile.empty()) {
    out += "# The variables in " + commentText(composeFile) +
           " are drafted here too. Compose is read once and never deployed.\n";
  }
  out += "# A value may be fixed or a template filled in for each environment such as\n";
  out += "# {{ .Service.backend.URL }} or {{ .Service.redis.Host }}. Secrets are set with tovra secret set.\n";
  std::set<std::string> secrets;
  for (const auto& [section, lines] : vars.sections()) {
    if (!section.empty()) out += "\n[" + section + "]\n";
    for (const EnvLine& l : lines) {
      if (writeEnvLine(out, l.key, l.value, l.tpl, l.comment)) secrets.insert(l.key);
    }
  }
  return {out, std::vector<std::string>(secrets.begin(), secrets.end())};
}

// --- writing -------------------------------------------------------------------

namespace {

// Writes data whole with mode 0644 (less the umask). A link in its place is
// not written through.
Status writeFile(const std::string& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return sys::SysError("open", path, errno);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      return sys::SysError("write", path, saved);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return sys::SysError("close", path, errno);
  return OkStatus();
}

// Makes a folder of the draft; a link in its place could lead the files
// out of the repository, so it is refused.
Status makeFolder(const ui::Printer& printer, const std::string& path) {
  if (isLink(path)) return Error(path + " " + std::string(printer.T("init.link")));
  return sys::MkdirAll(path, 0755);
}

}  // namespace

Result<WriteOutcome> writeInitDraft(const ui::Printer& printer, const std::string& folder, const InitDraft& draft,
                                   bool force) {
  WriteOutcome o;
  TOVRA_TRY(makeFolder(printer, join(folder, "tovra")));
  TOVRA_TRY(writeFile(join(folder, "tovra/tovra.yaml"), draft.yaml));
  o.written.push_back("tovra/tovra.yaml");
  if (exists(join(folder, "tovra/tovra.env")) && !force) {
    o.skipped.push_back("tovra/tovra.env");
  } else {
    TOVRA_TRY(writeFile(join(folder, "tovra/tovra.env"), draft.env));
    o.written.push_back("tovra/tovra.env");
  }
  for (const DraftFile& f : draft.files) {
    std::string dir = parentOf(f.path);
    std::string dirPath = join(folder, dir);
    std::string kind = spec::DetectKind(dirPath);
    if (kind == "helm" || kind == "kustomize") {
      o.skippedFolders.push_back(dir);
      continue;
    }
    std::string path = join(folder, f.path);
    if (exists(path) && !force) {
      o.skipped.push_back(f.path);
      continue;
    }
    TOVRA_TRY(makeFolder(printer, dirPath));
    TOVRA_TRY(writeFile(path, f.content));
    o.written.push_back(f.path);
  }
  return o;
}

void printInitResult(const ui::Printer& p, const InitDraft& draft, const WriteOutcome& o) {
  // Names and paths from the repository, made safe for a terminal.
  const auto isolated = [&p](std::string_view s) { return p.Isolate(format::SafeText(s)); };
  for (const auto& path : o.written) p.Line("init.wrote", {isolated(path)});
  for (const auto& path : o.skipped) p.Line("init.skipped", {isolated(path)});
  for (const auto& dir : o.skippedFolders) p.Line("init.skippedFolder", {isolated(dir)});
  for (const HookMigration& m : draft.migrations) {
    p.Line("init.migrate", {isolated(m.service), isolated(m.file), isolated(m.job)});
  }
  if (!draft.compose.empty()) {
    p.Line("init.compose", {isolated(draft.compose)});
    for (const auto& name : draft.composeBuilt) p.Line("init.composeBuilt", {isolated(name)});
    for (const auto& name : draft.noPorts) p.Line("init.composeNoPorts", {isolated(name)});
  }
  for (const auto& name : draft.builtNoPorts) p.Line("init.builtNoPorts", {isolated(name)});
  for (const auto& dir : draft.charts) p.Line("init.chart", {isolated(dir)});
  for (const auto& path : draft.outside) p.Line("init.outside", {isolated(path)});
  if (!draft.secrets.empty()) {
    p.Line("init.secrets");
    std::string lines;
    for (const auto& name : draft.secrets) {
      lines += "  ";
      lines += p.Isolate("tovra secret set <app> " + name);
      lines += '\n';
    }
    *p.Out << lines;
  }
  p.Line(draft.files.empty() ? "init.next" : "init.nextValidate");
}

}  // namespace init

namespace {

struct InitOptions {
  bool force = false;
  std::string envFile;
};

Status runInit(Session& session, const std::string& folderArg, const InitOptions& o) {
  std::string folder = resolvePath(session, folderArg);
  std::string mainFile = init::join(folder, "tovra/tovra.yaml");
  if (init::exists(mainFile) && !o.force) {
    std::string shown = init::cleanPath(folderArg + "/tovra/tovra.yaml");
    return Error(std::string(session.printer.T("init.exists")) + " " + shown);
  }
  auto draft = init::draftInit(folder, o.envFile);
  if (!draft.ok()) return draft.error();
  auto outcome = init::writeInitDraft(session.printer, folder, *draft, o.force);
  if (!outcome.ok()) return outcome.error();
  init::printInitResult(session.printer, *draft, *outcome);
  return OkStatus();
}

}  // namespace

std::unique_ptr<Command> initCmd(Session&) {
  auto o = std::make_shared<InitOptions>();
  auto cmd = std::make_unique<Command>("init [repository folder]",
                                       "Draft tovra/tovra.yaml and tovra/tovra.env from what is in the repository");
  cmd->longHelp =
      "Finds every Dockerfile and .env file and Helm migration hook and writes a first tovra.yaml and tovra.env "
      "for you to read and correct. A compose file is read once to draft a manifest for each service it runs "
      "from an image. Compose is never deployed. Nothing is sent anywhere. Check the result with tovra validate.";
  cmd->args(ArgRule::AtMost, 1);
  cmd->boolFlag(&o->force, "force", "", "overwrite tovra.yaml and tovra.env and drafted manifests that already exist");
  cmd->stringFlag(&o->envFile, "env-file", "", "development",
                  "which of a service's env files to read when it has one per stage, such as development or local");
  cmd->run = [o](Session& session, const std::vector<std::string>& args) {
    return runInit(session, args.empty() ? "." : args[0], *o);
  };
  return cmd;
}

}  // namespace tovra::cmd
