// The compose file: reading it into services, and drafting from it the
// manifests of image services and the variables of every service.
#include <algorithm>
#include <climits>
#include <cstring>

#include <re2/re2.h>

#include "internal/base/strings.h"
#include "internal/draft/parts.h"
#include "pkg/tovraspec/names.h"
#include "pkg/tovraspec/urls.h"
#include "internal/format/duration.h"
#include "internal/format/utf8.h"
#include "internal/sys/files.h"
#include "internal/yaml/generic.h"
#include "internal/yaml/scalar.h"

namespace tovra::draft {
namespace {

using Json = nlohmann::json;

// Group 1 is the name, group 2 the whole default part with its dash, and group 3 the default text
// alone: "${A:-x}" gives "A", ":-x" and "x". The default ends at the first closing brace.
const RE2& composeVarPattern() {
  static const RE2 re("\\$\\{([A-Za-z_][A-Za-z0-9_]*)(:?-([^}]*))?\\}");
  return re;
}
// Searched anywhere in a variable's name and in any letter case, so DB_HOST and kafkaBrokers both
// match.
const RE2& hostVarPattern() {
  static const RE2 re("(?i)(host|addr|server|url|uri|dsn|endpoint|broker)");
  return re;
}

// Order is precedence: readCompose takes the first of these it can read and ignores the rest.
constexpr const char* kComposeFiles[] = {"compose.yaml", "compose.yml", "docker-compose.yml", "docker-compose.yaml"};

// The pointer leads into obj and is good only while obj lives unchanged. A key that is present
// with a null value gives a pointer to that null, not nullptr.
const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// An absent value and one that is not a scalar both come out as empty text, so callers can't tell
// the two apart here.
std::string text(const Json* value) { return value == nullptr ? "" : scalar(*value).first; }

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// Empty pieces are kept and there is always at least one piece: "a::b" gives "a", "" and "b", and
// an empty text gives one empty piece.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = s.find(sep, i);
    if (j == std::string_view::npos) {
      out.emplace_back(s.substr(i));
      return out;
    }
    out.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
}

// Zero stands for absent, unreadable and non-positive durations alike; workloadManifest then
// leaves the field out and Kubernetes applies its own default.
std::int64_t durationSeconds(const Json* value) {
  if (value == nullptr) return 0;
  auto [t, ok] = scalar(*value);
  if (!ok) return 0;
  auto ns = format::ParseDuration(t);
  if (!ns.ok() || *ns <= 0) return 0;
  return format::CeilSeconds(*ns);
}

// Compose reads a service's build context from the text of build itself or
// of its context key.
std::string buildContext(const Json& build) {
  std::string t = build.is_object() ? text(member(build, "context")) : scalar(build).first;
  if (t.empty()) t = ".";
  // Backslashes go first so that ".\api" becomes "./api" and loses its prefix too. draftCompose
  // compares the result with a Dockerfile's context as plain text, so both must be spelled the
  // same way.
  std::replace(t.begin(), t.end(), '\\', '/');
  if (t.rfind("./", 0) == 0) t.erase(0, 2);
  return sys::Clean(t);
}

// Compose allows a mapping from service to condition or a plain list of services. Only the service
// keys are kept; conditions are dropped.
std::vector<std::string> dependsOnKeys(const Json& value) {
  std::vector<std::string> out;
  if (value.is_object()) {
    for (const auto& [k, v] : value.items()) out.push_back(k);
  } else if (value.is_array()) {
    for (const Json& item : value) {
      auto [t, ok] = scalar(item);
      if (ok) out.push_back(t);
    }
  }
  return out;
}

// A compose variable as a line of the variables file.
EnvLine rewriteVariable(const ComposeProject& project, const EnvPair& pair, const HostMatcher& hosts) {
  // A value that becomes a secret is shown as it was, not as rewritten: the
  // secret holds real addresses, never templates.
  if (spec::looksLikeCredential(pair.key) || spec::urlPassword(pair.value)) return {pair.key, pair.value, false, ""};
  std::string v = hosts.rewrite(pair.key, pair.value);
  EnvLine line{pair.key, v, false, ""};
  // Only a value we turned into a template is one; braces the compose file
  // wrote itself stay literal text.
  line.tpl = v != pair.value && v.find("{{") != std::string::npos;
  // interpolate leaves "${NAME}" in place when it has no default, so such a reference still shows
  // here and the user is told to supply a value.
  if (v.find("${") != std::string::npos) {
    line.comment = pair.key + " reads a variable from the shell in " + project.file + ". Give it a value here";
  }
  return line;
}

void appendEscaped(std::string& out, std::uint32_t cp) {
  static const char* hex = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
}

}  // namespace

// --- reading -----------------------------------------------------------------

std::pair<std::string, bool> scalar(const Json& value) {
  // The flag tells an empty scalar from a value that has no scalar text; the text is empty in both
  // cases.
  auto t = yaml::ScalarText(value);
  if (!t) return {"", false};
  return {*t, true};
}

// Empty items inside a list are kept, but a lone empty scalar gives an empty list. List items
// without scalar text are dropped.
std::vector<std::string> stringList(const Json& value) {
  std::vector<std::string> out;
  if (value.is_array()) {
    for (const Json& item : value) {
      auto [t, ok] = scalar(item);
      if (ok) out.push_back(t);
    }
    return out;
  }
  auto [t, ok] = scalar(value);
  if (ok && !t.empty()) out.push_back(t);
  return out;
}

// Replaces references that carry a default by that default and keeps the others as written; the
// shell's environment is never read. "${HOST:-db}:${PORT}" becomes "db:${PORT}". A second pass
// then turns each "$$" into one dollar.
std::string interpolate(std::string_view input) {
  const RE2& re = composeVarPattern();
  std::string out;
  re2::StringPiece whole(input.data(), input.size());
  re2::StringPiece groups[4];
  std::size_t pos = 0;
  while (pos < input.size() && re.Match(whole, pos, input.size(), RE2::UNANCHORED, groups, 4)) {
    // The matched group points into the input's own buffer, so the difference of the two pointers
    // is the match's offset.
    auto start = static_cast<std::size_t>(groups[0].data() - input.data());
    out.append(input.substr(pos, start - pos));
    // A null pointer means the default part was not there at all. "${A:-}" has the part with an
    // empty text, so it is replaced by nothing instead of being kept.
    if (groups[2].data() != nullptr) {
      out.append(groups[3].data(), groups[3].size());
    } else {
      out.append(groups[0].data(), groups[0].size());
    }
    pos = start + groups[0].size();
  }
  if (pos < input.size()) out.append(input.substr(pos));
  std::string result;
  result.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    result += out[i];
    // Skipping the second dollar keeps pairs from overlapping: four dollars become two, not one.
    if (out[i] == '$' && i + 1 < out.size() && out[i + 1] == '$') ++i;
  }
  return result;
}

// The mapping form comes out sorted by key, because nlohmann::json keeps objects in key order; the
// list form keeps the order of the file.
std::vector<EnvPair> composeEnv(const Json& value) {
  std::vector<EnvPair> out;
  if (value.is_object()) {
    for (const auto& [k, v] : value.items()) out.push_back({k, interpolate(scalar(v).first)});
  } else if (value.is_array()) {
    for (const Json& item : value) {
      std::string t = scalar(item).first;
      std::size_t eq = t.find('=');
      std::string key(TrimSpace(std::string_view(t).substr(0, eq)));
      if (key.empty()) continue;
      // Only the first equals sign splits, so "A=b=c" gives A the value "b=c". An entry without
      // one is kept with an empty value.
      out.push_back({key, eq == std::string::npos ? "" : interpolate(std::string_view(t).substr(eq + 1))});
    }
  }
  return out;
}

// Collects container ports from ports and then expose; host ports are not kept. Object items are
// first turned into the short "target/protocol" text so that one piece of parsing below serves
// both forms. Text that is no port number is dropped without an error.
std::vector<ComposePort> composePorts(const Json* ports, const Json* expose) {
  PortList out;
  for (const Json* list : {ports, expose}) {
    if (list == nullptr || !list->is_array()) continue;
    for (const Json& item : *list) {
      std::string t;
      if (item.is_object()) {
        t = text(member(item, "target"));
        std::string protocol = text(member(item, "protocol"));
        if (!protocol.empty()) t += "/" + protocol;
      } else if (auto [s, ok] = scalar(item); ok) {
        t = interpolate(s);
      } else {
        continue;
      }
      std::string protocol = "TCP";
      std::string_view rest = t;
      if (std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        if (ToLowerASCII(rest.substr(slash + 1)) == "udp") protocol = "UDP";
        rest = rest.substr(0, slash);
      }
      std::size_t colon = rest.rfind(':');
      if (colon != std::string_view::npos) rest = rest.substr(colon + 1);
      rest = TrimSpace(rest.substr(0, rest.find('-')));
      if (auto port = portNumber(rest)) out.add({*port, protocol});
    }
  }
  return out.take();
}

// Tells a volume's name from a host path: "pgdata" passes, while "./data", "~/data", "/srv/data"
// and anything with a variable in it do not.
bool namedVolume(std::string_view source) {
  return !source.empty() && source.find_first_of("/~$") == std::string_view::npos && source.front() != '.';
}

// Returns the mount path of the first named volume, the only one workloadManifest drafts a claim
// for. "pgdata:/data:ro" gives "/data"; a bare path with no source is passed over. An empty result
// means the service is drafted as a Deployment.
std::string firstNamedVolume(const Json& value) {
  if (!value.is_array()) return "";
  for (const Json& item : value) {
    if (item.is_object()) {
      std::string type = text(member(item, "type"));
      std::string target = text(member(item, "target"));
      if ((type.empty() || type == "volume") && namedVolume(text(member(item, "source"))) && !target.empty()) {
        return target;
      }
    } else if (auto [s, ok] = scalar(item); ok) {
      std::vector<std::string> pieces = split(s, ':');
      if (pieces.size() >= 2 && namedVolume(pieces[0])) return pieces[1];
    }
  }
  return "";
}

// An empty command means no probe, and every early return leaves the times at their defaults as
// well. Times are read only once a usable test was found.
std::pair<std::vector<std::string>, ProbeTimes> composeProbe(const Json& value) {
  std::pair<std::vector<std::string>, ProbeTimes> out;
  if (!value.is_object()) return out;
  if (const Json* disable = member(value, "disable"); disable != nullptr && *disable == true) return out;
  const Json* test = member(value, "test");
  std::vector<std::string>& probe = out.first;
  if (test != nullptr && test->is_array()) {
    std::vector<std::string> items = stringList(*test);
    // A marker needs at least one item after it, so a lone NONE ends here with no probe.
    if (items.size() < 2) return out;
    for (std::string& item : items) item = interpolate(item);
    if (items[0] == "CMD") {
      probe.assign(items.begin() + 1, items.end());
    } else if (items[0] == "CMD-SHELL") {
      // sh takes its script as the single argument after -c, so the remaining items are joined
      // with spaces into one.
      probe = {"sh", "-c", join(std::vector<std::string>(items.begin() + 1, items.end()), " ")};
    } else {
      return out;
    }
  } else if (test != nullptr && test->is_string()) {
    probe = {"sh", "-c", interpolate(test->get<std::string>())};
  } else {
    return out;
  }
  ProbeTimes& t = out.second;
  t.period = durationSeconds(member(value, "interval"));
  t.timeout = durationSeconds(member(value, "timeout"));
  t.delay = durationSeconds(member(value, "start_period"));
  if (const Json* retries = member(value, "retries"); retries != nullptr && retries->is_number()) {
    // The count is compared as a double before the cast, so a huge number is capped instead of
    // overflowing the integer. Fractions are cut: 3.7 gives 3.
    double r = retries->get<double>();
    // Kubernetes counts failures in 32 bits.
    if (r > 0) t.failures = r >= INT32_MAX ? INT32_MAX : static_cast<std::int64_t>(r);
  }
  return out;
}

// A list is taken item by item with no further splitting; a single text is split at blanks with
// quotes honoured. Quoted and bare parts that touch form one word: sh -c "a b"c gives sh, -c and a
// bc.
std::vector<std::string> shellWords(const Json& value) {
  std::vector<std::string> words;
  if (value.is_array()) {
    for (const std::string& item : stringList(value)) words.push_back(interpolate(item));
    return words;
  }
  std::string t = interpolate(scalar(value).first);
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      // The word may just have been moved from, and clearing it makes it usable again.
      word.clear();
      inWord = false;
    } else if (c == '"' || c == '\'') {
      // Set even if nothing stands between the quotes, so that "" yields an empty word and isn't
      // lost.
      inWord = true;
      std::size_t end = t.find(c, i + 1);
      // An unclosed quote runs to the end of the text.
      if (end == std::string::npos) end = t.size();
      word.append(t, i + 1, end - i - 1);
      i = end;
    } else {
      inWord = true;
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// The raw key is kept beside the cleaned name, because depends_on and host names in values use the
// key while drafted files use the name. A null build does not count as built.
ComposeService parseComposeService(const std::string& key, const Json& service) {
  ComposeService s;
  s.key = key;
  s.name = cleanName(key);
  if (const Json* image = member(service, "image")) s.image = interpolate(scalar(*image).first);
  if (const Json* build = member(service, "build"); build != nullptr && !build->is_null()) {
    s.built = true;
    s.build = buildContext(*build);
  }
  if (const Json* v = member(service, "entrypoint")) s.entrypoint = shellWords(*v);
  if (const Json* v = member(service, "command")) s.command = shellWords(*v);
  if (const Json* v = member(service, "environment")) s.env = composeEnv(*v);
  s.ports = composePorts(member(service, "ports"), member(service, "expose"));
  if (const Json* v = member(service, "volumes")) s.volume = firstNamedVolume(*v);
  if (const Json* v = member(service, "healthcheck")) std::tie(s.probe, s.probeTimes) = composeProbe(*v);
  if (const Json* v = member(service, "depends_on")) s.dependsOn = dependsOnKeys(*v);
  return s;
}

Result<ComposeProject> parseCompose(const std::string& file, std::string_view data) {
  auto doc = yaml::ReadJSON(data);
  if (!doc.ok()) return Error(file + ": " + doc.error().message());
  ComposeProject project;
  project.file = file;
  const Json* services = member(*doc, "services");
  // A file without a services mapping is a valid project with no services, not an error.
  if (services == nullptr || !services->is_object()) return project;
  for (const auto& [key, value] : services->items()) {
    if (!value.is_object()) continue;
    ComposeService s = parseComposeService(key, value);
    // Skipped before the name is recorded, so a key that cleans to nothing is absent from both
    // names and services, and later lookups of it find nothing.
    if (s.name.empty()) continue;
    project.names[key] = s.name;
    project.services.push_back(std::move(s));
  }
  return project;
}

Result<std::optional<ComposeProject>> readCompose(const std::string& folder) {
  RepoFiles repo(folder);
  return readCompose(repo);
}

// A file that can't be read passes the turn to the next name, but one that is read and doesn't
// parse ends the search with its error. An empty optional means that no compose file was found.
Result<std::optional<ComposeProject>> readCompose(RepoFiles& repo) {
  for (const char* name : kComposeFiles) {
    auto data = repo.read(name);
    if (!data.ok()) continue;
    TOVRA_ASSIGN_OR_RETURN(auto project, parseCompose(name, *data));
    return std::optional<ComposeProject>(std::move(project));
  }
  return std::optional<ComposeProject>();
}

// --- drafting ------------------------------------------------------------------

std::string hostTemplate(const std::string& name) {
  // A name that is not an identifier can only be reached through index.
  bool identifier = !name.empty() && name.front() >= 'a' && name.front() <= 'z' &&
                    name.find('-') == std::string::npos;
  if (identifier) return "{{ .Service." + name + ".Host }}";
  return "{{ (index .Service \"" + name + "\").Host }}";
}

std::string replaceHost(const std::string& value, const std::string& key, const std::string& tpl) {
  if (key.empty()) return value;
  std::string out;
  std::size_t i = 0;
  for (;;) {
    std::size_t p = value.find(key, i);
    if (p == std::string::npos) break;
    std::size_t end = p + key.size();
    // In a URL the host follows "//" or "@" and must end the value or be followed by a port, path,
    // query or comma, so db does not match the start of dbx.
    bool urlHost = ((p >= 2 && value.compare(p - 2, 2, "//") == 0) || (p >= 1 && value[p - 1] == '@')) &&
                   (end == value.size() || std::strchr(":/?,", value[end]) != nullptr);
    // Outside a URL a digit must follow the colon: "db:5432" and "a:1,db:2" are rewritten, "db:x"
    // is not.
    bool hostPort = (p == 0 || value[p - 1] == ',' || value[p - 1] == ' ' || value[p - 1] == '=') &&
                    end + 1 < value.size() && value[end] == ':' && value[end + 1] >= '0' && value[end + 1] <= '9';
    out.append(value, i, p - i);
    out += (urlHost || hostPort) ? tpl : key;
    // The search goes on behind the match in the original value, so inserted templates are never
    // searched themselves.
    i = end;
  }
  out.append(value, i, std::string::npos);
  return out;
}

// Builds a matcher for a single value; draftCompose keeps one matcher for all its variables
// instead.
std::string serviceRefs(const ComposeProject& project, const std::string& name, const std::string& value,
                        const std::set<std::string>& known) {
  return HostMatcher(project, known).rewrite(name, value);
}

// Prepares the keys of known services only, each with its finished template. Longer keys come
// first, so db-main is tried before db; the stable sort leaves keys of equal length in the order
// of project.names.
HostMatcher::HostMatcher(const ComposeProject& project, const std::set<std::string>& known) {
  for (const auto& [key, service] : project.names) {
    if (known.count(service) > 0) keys_.push_back({key, hostTemplate(service)});
  }
  std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.key.size() > b.key.size(); });
  std::set<std::size_t> lengths;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    // The stored index is the key's rank after sorting, so this must not run before the sort.
    order_.emplace(keys_[i].key, i);
    lengths.insert(keys_[i].key.size());
  }
  lengths_.assign(lengths.begin(), lengths.end());
}

// Returns the ranks, from first upwards, of keys that occur at a place where a host may begin,
// sorted and without repeats. It only narrows the choice: replaceHost still checks what follows
// the key.
std::vector<std::size_t> HostMatcher::candidates(std::string_view value, std::size_t first) const {
  std::vector<std::size_t> out;
  for (std::size_t p = 0; p < value.size(); ++p) {
    // Where replaceHost may put a template, and where a key equal to the
    // whole value starts: the start, or after "//", "@", ",", " " or "=".
    bool start = p == 0 || std::strchr("@, =", value[p - 1]) != nullptr ||
                 (p >= 2 && value[p - 1] == '/' && value[p - 2] == '/');
    if (!start) continue;
    for (std::size_t length : lengths_) {
      // The lengths ascend, so once one runs past the end of the value all later ones do too.
      if (length > value.size() - p) break;
      auto it = order_.find(value.substr(p, length));
      if (it != order_.end() && it->second >= first) out.push_back(it->second);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string HostMatcher::rewrite(const std::string& name, const std::string& value) const {
  // The keys are tried in order on the value as it stands; one that could not
  // change it is passed over, and a change may bring later keys into play.
  std::string v = value;
  // The lowest rank still allowed. It only grows, so each key is tried at most once and the loop
  // ends, even if an inserted template contains the text of an earlier key.
  std::size_t next = 0;
  for (;;) {
    bool changed = false;
    for (std::size_t i : candidates(v, next)) {
      next = i + 1;
      const Key& k = keys_[i];
      // A value that is just the key is ambiguous, so the variable's name decides: DB_HOST=db
      // becomes a template, while DB_USER=db stays as it is.
      if (v == k.key) {
        if (RE2::PartialMatch(name, hostVarPattern())) return k.tpl;
        continue;
      }
      std::string replaced = replaceHost(v, k.key, k.tpl);
      if (replaced != v) {
        v = std::move(replaced);
        changed = true;
        // The candidates were worked out on the old value, so they are computed again for the new
        // one.
        break;
      }
    }
    if (!changed) return v;
  }
}

// Works in three steps: settle the name of each compose service, draft manifests and variables for
// image services, then add variables, ports and dependencies to the built services already in the
// table. It changes the names in project along the way and returns the ports of the image services
// by name.
std::map<std::string, std::vector<ComposePort>> draftCompose(InitDraft& draft, ComposeProject& project,
                                                             ServiceTable& services,
                                                             const std::vector<Found>& dockerfiles,
                                                             VariableTable& vars) {
  std::map<std::string, std::vector<ComposePort>> drafted;
  std::set<std::string> known;
  for (const auto& [name, svc] : services) known.insert(name);

  // Linking: a built compose service takes the name of its Dockerfile service.
  std::vector<const ComposeService*> images;
  // Filled in below, once every name is linked and known.
  std::optional<HostMatcher> hosts;
  for (ComposeService& s : project.services) {
    if (s.built) {
      std::string linked;
      // With several Dockerfiles in one context the last in the list gives the name; a service of
      // the same name is the fallback when no context matches.
      for (const Found& f : dockerfiles) {
        if (f.context == s.build) linked = f.name;
      }
      if (linked.empty() && services.count(s.name) > 0) linked = s.name;
      // Recorded before the renaming below, so this list holds the compose name and not the linked
      // one.
      draft.composeBuilt.push_back(s.name);
      if (!linked.empty()) {
        project.names[s.key] = linked;
        s.name = linked;
      }
    } else if (!s.image.empty() && services.count(s.name) == 0 && known.count(s.name) == 0) {
      // Of two keys that clean to one name, the first is drafted.
      images.push_back(&s);
      known.insert(s.name);
    }
  }

  // Templates are made from project.names here. Built any earlier, a key api linked to a
  // Dockerfile service backend would still point at api, and image services would not count as
  // known.
  hosts.emplace(project, known);
  // The pointers lead into project.services, so that vector must not grow or be reordered before
  // this loop ends.
  for (const ComposeService* s : images) {
    draft.files.push_back({"tovra/" + s->name + "/" + s->name + ".yaml", dependencyManifest(project.file, *s)});
    if (s->ports.empty()) draft.noPorts.push_back(s->name);
    drafted[s->name] = s->ports;
    for (const EnvPair& pair : s->env) {
      EnvLine l = rewriteVariable(project, pair, *hosts);
      vars.addVariable(s->name, l.key, l.value, l.tpl, l.comment);
    }
  }

  for (const ComposeService& s : project.services) {
    if (!s.built) continue;
    auto it = services.find(s.name);
    if (it == services.end()) continue;
    DraftService& svc = it->second;
    for (const EnvPair& pair : s.env) {
      EnvLine l = rewriteVariable(project, pair, *hosts);
      vars.addVariable(s.name, l.key, l.value, l.tpl, l.comment);
    }
    // Ports already found for the service win; the compose file only fills a gap.
    if (svc.ports.empty()) svc.ports = s.ports;
    for (const std::string& key : s.dependsOn) {
      auto n = project.names.find(key);
      std::string dep = n == project.names.end() ? "" : n->second;
      // Keys without a drafted service, a service's dependency on itself and repeats are left out.
      // Two keys linked to one Dockerfile would otherwise produce the last two.
      if (known.count(dep) > 0 && dep != s.name &&
          std::find(svc.dependsOn.begin(), svc.dependsOn.end(), dep) == svc.dependsOn.end()) {
        svc.dependsOn.push_back(dep);
      }
    }
    std::sort(svc.dependsOn.begin(), svc.dependsOn.end());
  }
  return drafted;
}

// --- manifest texts ------------------------------------------------------------

std::string q(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    format::DecodedRune r = format::DecodeRune(s, i);
    i += static_cast<std::size_t>(r.size);
    // Bytes that are not valid UTF-8 become U+FFFD, written here as its three bytes, so the
    // manifest is always valid text.
    if (!r.valid) {
      out += "\xEF\xBF\xBD";
      continue;
    }
    char32_t c = r.rune;
    // Each continue moves on to the next character of the outer loop; only the default case
    // reaches the range test below.
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    // Besides the controls JSON escapes, what YAML may not carry as it is
    // (DEL, the C1 controls with NEL, the line and paragraph separators,
    // U+FFFE and U+FFFF) is escaped too, so YAML reads back the same text.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE ||
        c == 0xFFFF) {
      appendEscaped(out, static_cast<std::uint32_t>(c));
    } else {
      out.append(s.substr(i - static_cast<std::size_t>(r.size), static_cast<std::size_t>(r.size)));
    }
  }
  out += '"';
  return out;
}

std::string qList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += q(items[i]);
  }
  out += ']';
  return out;
}

// Leaves a name bare only if YAML reads it back as a string. Names such as 123 or true pass the
// character test but would resolve to a number or a boolean, so they are quoted, as are empty
// names and those with a leading dash.
std::string yamlName(std::string_view s) {
  bool plain = !s.empty() && s.front() != '-';
  for (char c : s) {
    if (!plain) break;
    plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '/' || c == '-';
  }
  if (plain && yaml::ResolvePlain(s).type == yaml::ScalarType::kString) return std::string(s);
  return q(s);
}

// Keeps text on the one line of its comment. A line break in a file name would end the comment and
// let the rest be read as YAML.
std::string commentText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    format::DecodedRune r = format::DecodeRune(s, i);
    std::size_t at = i;
    i += static_cast<std::size_t>(r.size);
    char32_t c = r.rune;
    if (!r.valid) {
      out += "\xEF\xBF\xBD";
    } else if (c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
      out += ' ';
    } else if ((c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(at, static_cast<std::size_t>(r.size)));
    }
  }
  return out;
}

// Writes the manifest line by line, so the order of the calls is the structure of the file. A
// volume makes it a StatefulSet with a claim, and ports add a Service as a second document.
std::string workloadManifest(const std::string& header, const ComposeService& s) {
  const std::string name = yamlName(s.name);
  const bool stateful = !s.volume.empty();
  std::string o = header;
  auto line = [&o](int indent, std::string_view t) {
    o.append(static_cast<std::size_t>(indent), ' ');
    o += t;
    o += '\n';
  };
  line(0, "# Read it and correct it before you commit it. Its variables are in tovra/tovra.env under [" + s.name +
              "].");
  line(0, "apiVersion: apps/v1");
  line(0, stateful ? "kind: StatefulSet" : "kind: Deployment");
  line(0, "metadata:");
  line(2, "name: " + name);
  line(2, "labels:");
  // The same label appears on the selector, the pod template and the Service; if they differed,
  // Kubernetes would reject the workload or the Service would find no pods.
  line(4, "app.kubernetes.io/name: " + name);
  line(0, "spec:");
  if (stateful) line(2, "serviceName: " + name);
  line(2, "replicas: 1");
  line(2, "selector:");
  line(4, "matchLabels:");
  line(6, "app.kubernetes.io/name: " + name);
  line(2, "template:");
  line(4, "metadata:");
  line(6, "labels:");
  line(8, "app.kubernetes.io/name: " + name);
  line(4, "spec:");
  line(6, "containers:");
  line(8, "- name: " + name);
  line(10, "image: " + q(s.image));
  // Compose's entrypoint is what Kubernetes calls command, and compose's command is its args. Each
  // is written only if given, so the image's own settings hold otherwise.
  if (!s.entrypoint.empty()) line(10, "command: " + qList(s.entrypoint));
  if (!s.command.empty()) line(10, "args: " + qList(s.command));
  if (!s.ports.empty()) {
    line(10, "ports:");
    for (const ComposePort& p : s.ports) {
      line(12, "- containerPort: " + std::to_string(p.port));
      line(14, "protocol: " + p.protocol);
    }
  }
  if (!s.probe.empty()) {
    line(10, "readinessProbe:");
    line(12, "exec:");
    line(14, "command: " + qList(s.probe));
    const ProbeTimes& t = s.probeTimes;
    // Zero means not given, and leaving the line out keeps the Kubernetes default.
    if (t.period > 0) line(12, "periodSeconds: " + std::to_string(t.period));
    if (t.timeout > 0) line(12, "timeoutSeconds: " + std::to_string(t.timeout));
    if (t.failures > 0) line(12, "failureThreshold: " + std::to_string(t.failures));
    if (t.delay > 0) line(12, "initialDelaySeconds: " + std::to_string(t.delay));
  }
  if (stateful) {
    line(10, "volumeMounts:");
    line(12, "- name: data");
    line(14, "mountPath: " + q(s.volume));
    // Mounts a subdirectory of the volume, so what the filesystem keeps at its root, such as
    // lost+found, stays out of the service's data directory.
    line(14, "subPath: data");
    // Indentation returns to the level of the workload's own spec, because claims belong there and
    // not to the pod. All container lines must therefore be written before this.
    line(2, "volumeClaimTemplates:");
    line(4, "- metadata:");
    line(8, "name: data");
    line(6, "spec:");
    line(8, "accessModes: [ReadWriteOnce]");
    line(8, "resources:");
    line(10, "requests:");
    line(12, "storage: 1Gi");
  }
  if (!s.ports.empty()) {
    line(0, "---");
    line(0, "apiVersion: v1");
    line(0, "kind: Service");
    line(0, "metadata:");
    line(2, "name: " + name);
    line(2, "labels:");
    line(4, "app.kubernetes.io/name: " + name);
    line(0, "spec:");
    line(2, "selector:");
    line(4, "app.kubernetes.io/name: " + name);
    line(2, "ports:");
    for (const ComposePort& p : s.ports) {
      std::string port = std::to_string(p.port);
      // Port names must be unique within a Service; with the protocol in front, port 53 over TCP
      // and UDP gives tcp-53 and udp-53.
      line(4, "- name: " + ToLowerASCII(p.protocol) + "-" + port);
      line(6, "port: " + port);
      line(6, "targetPort: " + port);
      line(6, "protocol: " + p.protocol);
    }
  }
  return o;
}

std::string dependencyManifest(const std::string& composeFile, const ComposeService& service) {
  return workloadManifest("# Drafted by tovra init from " + commentText(composeFile) +
                              ". Compose is read once to draft this file and never deployed.\n",
                          service);
}

// Only name, image and ports are filled in, so the result is a Deployment without probe, command
// or volume. The image is just the service's name.
std::string builtManifest(const std::string& name, const std::string& dockerfile,
                          const std::vector<ComposePort>& ports) {
  ComposeService s;
  s.name = name;
  s.image = name;
  s.ports = ports;
  return workloadManifest("# Drafted by tovra init for the service built from " + commentText(dockerfile) +
                              ".\n# Each environment builds the image from its own branch and runs it here in "
                              "place of the image below.\n",
                          s);
}

}  // namespace tovra::draft
