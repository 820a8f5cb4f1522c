// The parts of the draft, for the files of this folder and their tests: the
// survey of Dockerfiles and .env files (survey.cpp), the compose file and the
// manifests drafted from it (compose.cpp), Helm hook Jobs proposed as
// migrations (helm.cpp), and the texts of the draft (write.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/base/position_index.h"
#include "internal/base/result.h"
#include "internal/draft/draft.h"
#include "internal/sys/files.h"

namespace tovra::draft {

// --- records -------------------------------------------------------------

// One Dockerfile that names a service.
struct Found {
  std::string name;
  std::string context;     // relative to the repository, "." for its top
  std::string dockerfile;  // relative to context; empty for context/Dockerfile
  bool operator==(const Found&) const = default;
};

struct ComposePort {
  std::int32_t port = 0;  // 1 to 65535
  std::string protocol;   // "TCP" or "UDP"
  bool operator==(const ComposePort&) const = default;
};

struct DraftService {
  std::optional<Found> build;
  std::vector<ComposePort> ports;  // from the compose file
  bool isPublic = false;
  std::optional<HookMigration> migrate;
  std::vector<std::string> dependsOn;  // ascending, no repeats
};

// Service name to its entry; walked in ascending name order.
using ServiceTable = std::map<std::string, DraftService>;

// Stands for a value that spanned several lines of its .env file.
inline const std::string kMultilineMarker = std::string(1, '\0') + "multiline";

struct EnvLine {
  std::string key;
  std::string value;
  bool tpl = false;  // a template of ours, written unchanged
  std::string comment;
  bool operator==(const EnvLine&) const = default;
};

// The variables of the draft: section name ("" for the common section) to its
// lines in the order added. A key is added to a section once; the first wins.
class VariableTable {
 public:
  void addVariable(const std::string& section, const std::string& key, const std::string& value, bool tpl,
                   const std::string& comment);
  // Whether the key is in the common section or in the service's section.
  bool isKnownVariable(const std::string& service, const std::string& key) const;
  const std::map<std::string, std::deque<EnvLine>>& sections() const { return sections_; }

 private:
  // Deques: a long section grows block by block, never copied whole.
  std::map<std::string, std::deque<EnvLine>> sections_;
  std::map<std::string, PositionIndex> keys_;  // the place of each key in its section
};

// The files of one repository as the survey reads them: regular files that,
// links resolved, lie inside the repository. A file or folder passed over
// because it leads out of it is noted once in outside(), by its path
// relative to the repository, so that the report can say so.
class RepoFiles {
 public:
  explicit RepoFiles(std::string folder) : folder_(std::move(folder)), enclosure_(folder_) {}

  const std::string& folder() const { return folder_; }
  // rel ('/'-separated, relative) on disk.
  std::string path(std::string_view rel) const;
  // The whole file at rel; an error when it cannot be read, leads out or is
  // larger than kMaxReadFile (then remembered for the report).
  Result<std::string> read(std::string_view rel);
  // Whether the folder at rel may be walked: it leads nowhere outside.
  bool inside(std::string_view rel);
  const std::vector<std::string>& outside() const { return outside_; }
  const std::vector<std::string>& tooLarge() const { return tooLarge_; }

 private:
  std::string folder_;
  sys::Enclosure enclosure_;
  std::vector<std::string> outside_;
  std::vector<std::string> tooLarge_;
};

struct EnvPair {
  std::string key;
  std::string value;
  bool operator==(const EnvPair&) const = default;
};

// Health check times; 0 means not given.
struct ProbeTimes {
  std::int64_t period = 0;
  std::int64_t timeout = 0;
  std::int64_t failures = 0;
  std::int64_t delay = 0;
  bool operator==(const ProbeTimes&) const = default;
};

struct ComposeService {
  std::string key;  // the compose key it was read from
  std::string name;
  std::string image;
  std::string build;  // meaningful only when built
  bool built = false;
  std::vector<std::string> entrypoint;
  std::vector<std::string> command;
  std::vector<EnvPair> env;
  std::vector<ComposePort> ports;
  std::string volume;
  std::vector<std::string> probe;
  ProbeTimes probeTimes;
  std::vector<std::string> dependsOn;
};

struct ComposeProject {
  std::string file;
  std::vector<ComposeService> services;        // ascending by compose key
  std::map<std::string, std::string> names;    // compose key to service name
};

// --- the survey (survey.cpp) -------------------------------------------------

// 0 (best) to 4: how well an env file name suits the --env-file value.
int envRank(std::string_view name, std::string_view envFile);

// A service name from a folder or compose key: Unicode lower case, runs of
// anything but a-z, 0-9 and '-' made one '-', no '-' at either end, at most
// 40 bytes. May be empty.
std::string cleanName(std::string_view text);

// path made absolute and cleaned, or cleaned as it is when it cannot be.
std::string absOr(const std::string& path);

// The ports a Dockerfile's EXPOSE lines declare; none for an unreadable file.
std::vector<ComposePort> dockerfilePorts(const std::string& path);
std::vector<ComposePort> exposedPorts(std::string_view dockerfileText);

// A container port written in decimal digits, 1 to 65535.
std::optional<std::int32_t> portNumber(std::string_view text);

// Ports in the order first met, each port and protocol once.
class PortList {
 public:
  void add(ComposePort port);
  std::vector<ComposePort> take() { return std::move(ports_); }

 private:
  std::vector<ComposePort> ports_;
  std::set<std::pair<std::int32_t, std::string>> seen_;
};

// Each variable of one .env file's text, in order, repeats included.
void forEachEnvPair(std::string_view text, const std::function<void(std::string_view key, std::string value)>& each);
// The variables of one .env file's text, first definition of a key winning.
std::vector<EnvPair> parseEnvFile(std::string_view text);

// Folders the survey never enters (.git, node_modules, tovra and the like).
bool neverEntered(std::string_view name);

// --- the compose file (compose.cpp) -----------------------------------

// The compose file at the top of folder: none when there is no readable one,
// an error "NAME: <reader's message>" when it is not YAML.
Result<std::optional<ComposeProject>> readCompose(const std::string& folder);
Result<std::optional<ComposeProject>> readCompose(RepoFiles& repo);
Result<ComposeProject> parseCompose(const std::string& file, std::string_view text);
ComposeService parseComposeService(const std::string& key, const nlohmann::json& service);

std::string interpolate(std::string_view text);
std::vector<EnvPair> composeEnv(const nlohmann::json& value);
std::vector<ComposePort> composePorts(const nlohmann::json* ports, const nlohmann::json* expose);
std::string firstNamedVolume(const nlohmann::json& value);
bool namedVolume(std::string_view source);
std::pair<std::vector<std::string>, ProbeTimes> composeProbe(const nlohmann::json& value);
std::vector<std::string> shellWords(const nlohmann::json& value);
// The text of a scalar and true; "" and false for null, lists and maps.
std::pair<std::string, bool> scalar(const nlohmann::json& value);
std::vector<std::string> stringList(const nlohmann::json& value);

// Drafts the image services' manifests and hands compose facts to the
// services built from Dockerfiles. Returns the image services drafted, each
// with its ports.
std::map<std::string, std::vector<ComposePort>> draftCompose(InitDraft& draft, ComposeProject& project, ServiceTable& services,
                  const std::vector<Found>& dockerfiles, VariableTable& vars);

// value with references to known compose services made host templates.
std::string serviceRefs(const ComposeProject& project, const std::string& name, const std::string& value,
                        const std::set<std::string>& known);

// What serviceRefs does, made once for a whole project: the compose keys of
// known services in the order they are tried (longest first, then in byte
// order), each found in a value by looking it up at the few places a host
// can stand rather than by searching the value for every key.
class HostMatcher {
 public:
  HostMatcher(const ComposeProject& project, const std::set<std::string>& known);
  // The lookup table points into keys_.
  HostMatcher(const HostMatcher&) = delete;
  HostMatcher& operator=(const HostMatcher&) = delete;
  std::string rewrite(const std::string& name, const std::string& value) const;

 private:
  struct Key {
    std::string key;
    std::string tpl;
  };
  // The order numbers, from first on, of the keys that could change value.
  std::vector<std::size_t> candidates(std::string_view value, std::size_t first) const;

  std::vector<Key> keys_;
  std::unordered_map<std::string_view, std::size_t> order_;
  std::vector<std::size_t> lengths_;  // of the keys, ascending, no repeats
};
std::string hostTemplate(const std::string& name);
std::string replaceHost(const std::string& value, const std::string& key, const std::string& tpl);

std::string dependencyManifest(const std::string& composeFile, const ComposeService& service);
std::string builtManifest(const std::string& name, const std::string& dockerfile,
                          const std::vector<ComposePort>& ports);
std::string workloadManifest(const std::string& header, const ComposeService& service);

// A JSON string literal with <, > and & as themselves: YAML reads it back as s.
std::string q(std::string_view s);
std::string qList(const std::vector<std::string>& items);

// A name or path as a plain YAML flow scalar when it reads back as itself,
// else q of it.
std::string yamlName(std::string_view s);
// Text made fit for one comment line: line breaks become spaces.
std::string commentText(std::string_view s);

// --- Helm charts (helm.cpp) -------------------------------------------

// Placeholder number to the action text it stands for.
using PlaceholderTable = std::vector<std::string>;

struct ChartDoc {
  std::string file;  // relative to the chart folder
  nlohmann::json obj;
};

struct ChartTemplate {
  std::string dir;
  std::string release;
  std::optional<nlohmann::json> values;

  // text with placeholders filled in, and the actions that have no value.
  std::pair<std::string, std::vector<std::string>> expand(std::string_view text,
                                                          const PlaceholderTable& table) const;
  std::optional<std::string> resolve(std::string_view action) const;
};

// Every chart folder to look at: those of the walk, then any under tovra/.
std::vector<std::string> findCharts(const std::string& folder, const std::vector<std::string>& walked);
std::vector<std::string> findCharts(RepoFiles& repo, const std::vector<std::string>& walked);
// The documents of the chart at chartDir (relative to the repository).
std::pair<std::vector<ChartDoc>, PlaceholderTable> chartDocs(RepoFiles& repo, const std::string& chartDir);
std::string tokenize(std::string_view text, PlaceholderTable& table);
std::string digString(const nlohmann::json& obj, std::initializer_list<std::string_view> keys);
bool isMigrationHook(const nlohmann::json& doc);
// text with each placeholder put back as its action text.
std::string restoreActions(std::string_view text, const PlaceholderTable& table);

using KnownVariable = std::function<bool(const std::string& service, const std::string& key)>;
std::vector<HookMigration> hookMigrations(const std::string& folder, const std::vector<std::string>& charts,
                                          const KnownVariable& isKnownVariable);
std::vector<HookMigration> hookMigrations(RepoFiles& repo, const std::vector<std::string>& charts,
                                          const KnownVariable& isKnownVariable);
std::optional<HookMigration> migration(const ChartTemplate& chart, const std::string& file,
                                       const nlohmann::json& job, bool oneDeployment,
                                       const std::vector<const nlohmann::json*>& workloads,
                                       const PlaceholderTable& table, const KnownVariable& isKnownVariable);

// --- writing (write.cpp) ----------------------------------------------------

std::string writeDraftSpec(const ServiceTable& services, const ComposeProject* compose);
// Appends the variable's lines; true when it was written as a secret reference.
bool writeEnvLine(std::string& out, const std::string& key, const std::string& value, bool tpl,
                  const std::string& comment);
std::string quoteIfNeeded(const std::string& value);
// The variables file text and the names written as secret references.
// localPorts maps a port to the one drafted service that has it: an address
// of the local machine with that port is written as the service's host.
std::pair<std::string, std::vector<std::string>> writeDraftEnv(
    const VariableTable& vars, const std::string& composeFile,
    const std::map<std::int32_t, std::string>& localPorts = {});

}  // namespace tovra::draft
