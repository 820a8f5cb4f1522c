// libFuzzer target for what init reads from a repository's text files: the
// .env reader and the compose reader on arbitrary bytes. Whatever they read,
// the drafted manifests must parse as YAML naming their service, and every
// variable line of the drafted variables file must read back as its value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/base/strings.h"
#include "internal/draft/parts.h"
#include "pkg/tovraspec/names.h"
#include "internal/yaml/generic.h"
#include "internal/yaml/node.h"

namespace {

using namespace tovra::draft;

void check(bool ok) {
  if (!ok) std::abort();
}

// The value the variables file's reader takes from the text after "=".
std::string readBack(std::string_view raw) {
  raw = tovra::TrimSpace(raw);
  if (!raw.empty() && raw.front() == '"') {
    check(raw.size() >= 2 && raw.back() == '"');
    std::string out;
    std::string_view in = raw.substr(1, raw.size() - 2);
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (in[i] != '\\' || i + 1 == in.size()) {
        out += in[i];
        continue;
      }
      char next = in[++i];
      if (next == '"' || next == '\\') {
        out += next;
      } else if (next == 'n') {
        out += '\n';
      } else if (next == 't') {
        out += '\t';
      } else {
        out += '\\';
        out += next;
      }
    }
    return out;
  }
  if (!raw.empty() && raw.front() == '\'') {
    check(raw.size() >= 2 && raw.back() == '\'');
    return std::string(raw.substr(1, raw.size() - 2));
  }
  if (std::size_t hash = raw.find(" #"); hash != std::string_view::npos) {
    return std::string(tovra::TrimSpace(raw.substr(0, hash)));
  }
  return std::string(raw);
}

void checkEnv(const VariableTable& vars) {
  for (const auto& [section, lines] : vars.sections()) {
    for (const EnvLine& l : lines) {
      std::string out;
      bool secret = writeEnvLine(out, l.key, l.value, l.tpl, l.comment);
      check(!out.empty() && out.back() == '\n');
      std::string_view text(out);
      text.remove_suffix(1);
      std::size_t last = text.rfind('\n');
      std::string_view line = last == std::string_view::npos ? text : text.substr(last + 1);
      // Every line before the variable is a comment.
      for (std::size_t i = 0; i < (last == std::string_view::npos ? 0 : last + 1);) {
        check(text[i] == '#');
        i = text.find('\n', i) + 1;
      }
      if (!tovra::spec::isVariableName(l.key)) {
        check(line.front() == '#');
        continue;
      }
      check(line.substr(0, l.key.size() + 1) == l.key + "=");
      if (secret) continue;
      // A value holding "{{" reads back as itself only when written literally.
      std::string raw(line.substr(l.key.size() + 1));
      if (l.tpl || l.value.find("{{") == std::string::npos || raw.front() == '\'') {
        check(readBack(raw) == l.value);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  VariableTable fromEnv;
  for (const EnvPair& p : parseEnvFile(text)) fromEnv.addVariable("", p.key, p.value, false, "");
  checkEnv(fromEnv);

  auto project = parseCompose("compose.yaml", text);
  if (!project.ok()) return 0;
  InitDraft draft;
  ServiceTable services;
  VariableTable vars;
  draftCompose(draft, *project, services, {}, vars);
  for (const DraftFile& f : draft.files) {
    auto docs = tovra::yaml::ParseAll(f.content);
    check(docs.ok());
    auto first = tovra::yaml::ReadJSON(f.content);
    check(first.ok());
    check(first->is_object() && (*first)["metadata"]["name"].is_string());
  }
  checkEnv(vars);
  return 0;
}
