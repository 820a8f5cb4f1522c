// The texts of the draft's main file and variables file, and the writing
// of the draft into the repository.
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>

#include "internal/base/strings.h"
#include "internal/draft/parts.h"
#include "internal/format/safe.h"
#include "internal/sys/files.h"
#include "internal/yaml/write.h"
#include "pkg/tovraspec/load.h"
#include "pkg/tovraspec/names.h"
#include "pkg/tovraspec/urls.h"

namespace tovra::draft {
namespace {

// Where a developer reads about every key of the main file.
constexpr std::string_view kProjectFolderDoc = "the tovra README (The project folder)";

// value with each address of the local machine made the host of the one
// drafted service with its port; none unless every such address has a port
// that one service has.
std::optional<std::string> toServiceHosts(std::string_view value,
                                          const std::map<std::int32_t, std::string>& localPorts) {
  std::vector<spec::LocalAddress> places = spec::localAddresses(value);
  if (places.empty()) return std::nullopt;
  std::string out;
  std::size_t from = 0;
  for (const spec::LocalAddress& a : places) {
    auto service = localPorts.find(a.port);
    // 0.0.0.0:port is as likely the service's own listening address.
    if (a.port == 0 || service == localPorts.end() || value.substr(a.host.pos, a.host.size) == "0.0.0.0") return std::nullopt;
    out.append(value.substr(from, a.host.pos - from));
    out += hostTemplate(service->second);
    from = a.host.pos + a.host.size;
  }
  out.append(value.substr(from));
  return out;
}

}  // namespace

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
  if (!spec::isVariableName(key)) {
    // The variables file cannot hold it; the value stays out of git too.
    out += "# " + commentText(key) + " is not a variable name a service can be given, so it was left out.\n";
    return false;
  }
  if (!comment.empty()) out += "# " + commentText(comment) + ".\n";
  const bool credential = spec::looksLikeCredential(key);
  if (value == kMultilineMarker || credential || spec::urlPassword(value)) {
    // The address's shape without its password tells what the secret holds;
    // a credential's value is never shown at all.
    if (!credential && value != kMultilineMarker) {
      out += "# was " + commentText(spec::withoutPasswords(value)) + "\n";
    }
    out += key + "={{ .Secret." + key + " }}\n";
    return true;
  }
  if (tpl && value.find_first_of("#\"'\n\r") == std::string::npos && TrimSpace(value) == value) {
    out += key + "=" + value + "\n";
    return false;
  }
  if (spec::localAddress(value)) {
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

std::pair<std::string, std::vector<std::string>> writeDraftEnv(const VariableTable& vars, const std::string& composeFile,
                                                               const std::map<std::int32_t, std::string>& localPorts) {
  std::string out = "# Drafted by tovra init from the .env files in this repository.\n";
  if (!composeFile.empty()) {
    out += "# The variables in " + commentText(composeFile) +
           " are drafted here too. Compose is read once and never deployed.\n";
  }
  out += "# A value may be fixed or a template filled in for each environment such as\n";
  out += "# {{ .Service.backend.URL }} or {{ .Service.redis.Host }}. Secrets are set with tovra secret set.\n";
  // Room for the file as written, most lines being key=value, so that a long
  // one is not copied as it grows.
  std::size_t size = out.size();
  for (const auto& [section, lines] : vars.sections()) {
    size += section.size() + 4;
    for (const EnvLine& l : lines) size += l.key.size() + l.value.size() + 2;
  }
  out.reserve(size + size / 16);
  std::set<std::string> secrets;
  for (const auto& [section, lines] : vars.sections()) {
    if (!section.empty()) out += "\n[" + section + "]\n";
    for (const EnvLine& l : lines) {
      std::string value = l.value;
      bool tpl = l.tpl;
      // Braces that are not ours must not become a template, and an address
      // with a password goes into a secret whole.
      if ((tpl || value.find("{{") == std::string::npos) && spec::isVariableName(l.key) &&
          !spec::looksLikeCredential(l.key) && !spec::urlPassword(value)) {
        if (std::optional<std::string> hosts = toServiceHosts(value, localPorts)) {
          out += "# " + l.key + " pointed at " + commentText(value) + " on a laptop.\n";
          value = std::move(*hosts);
          tpl = true;
        }
      }
      if (writeEnvLine(out, l.key, value, tpl, l.comment)) secrets.insert(l.key);
    }
  }
  return {std::move(out), std::vector<std::string>(secrets.begin(), secrets.end())};
}

// --- writing -------------------------------------------------------------------

namespace {

// The process's file mode mask, read without changing it; 022 when the
// system does not tell.
mode_t currentUmask() {
  auto status = sys::ReadRegularFile("/proc/self/status", 1 << 20);
  if (status.ok()) {
    const std::size_t at = status->find("\nUmask:");
    if (at != std::string::npos) return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8));
  }
  return 022;
}

// Writes data whole with mode 0644 (less the umask), through a temporary
// file renamed into place, so that a failed write (a full disk) leaves the
// old file or none. A link in its place is refused, not written through.
Status writeFile(const std::string& path, const std::string& data) {
  if (sys::IsLink(path)) return sys::SysError("open", path, ELOOP);
  return sys::WriteFileAtomic(path, data, 0644 & ~currentUmask(), ".tovra-init-*");
}

// Makes a folder of the draft; a link in its place could lead the files
// out of the repository, so it is refused.
Status makeFolder(std::string_view linkText, const std::string& path) {
  if (sys::IsLink(path)) {
    // The path goes where the message puts it: in Arabic the text puts it
    // between isolates, ahead of the words.
    std::string text(linkText);
    const std::size_t at = text.find("%s");
    return Error(at == std::string::npos ? text : text.replace(at, 2, format::SafeText(path)));
  }
  return sys::MkdirAll(path, 0755);
}

}  // namespace

Result<WriteOutcome> writeDraft(const std::string& folder, const InitDraft& draft, bool force,
                               std::string_view linkText) {
  WriteOutcome o;
  TOVRA_TRY(makeFolder(linkText, sys::Join(folder, "tovra")));
  TOVRA_TRY(writeFile(sys::Join(folder, "tovra/tovra.yaml"), draft.yaml));
  o.written.push_back("tovra/tovra.yaml");
  if (sys::Exists(sys::Join(folder, "tovra/tovra.env")) && !force) {
    o.skipped.push_back("tovra/tovra.env");
  } else {
    TOVRA_TRY(writeFile(sys::Join(folder, "tovra/tovra.env"), draft.env));
    o.written.push_back("tovra/tovra.env");
  }
  for (const DraftFile& f : draft.files) {
    std::string dir = sys::Dir(f.path);
    std::string dirPath = sys::Join(folder, dir);
    std::string kind = spec::DetectKind(dirPath);
    if (kind == "helm" || kind == "kustomize") {
      o.skippedFolders.push_back(dir);
      continue;
    }
    std::string path = sys::Join(folder, f.path);
    if (sys::Exists(path) && !force) {
      o.skipped.push_back(f.path);
      continue;
    }
    TOVRA_TRY(makeFolder(linkText, dirPath));
    TOVRA_TRY(writeFile(path, f.content));
    o.written.push_back(f.path);
  }
  return o;
}

}  // namespace tovra::draft
