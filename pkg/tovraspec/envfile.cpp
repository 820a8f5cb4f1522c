#include "pkg/tovraspec/envfile.h"

#include <map>
#include <unordered_map>

#include "internal/base/position_index.h"
#include "internal/format/quote.h"
#include "internal/format/utf8.h"
#include "pkg/tovraspec/rules.h"
#include "pkg/tovraspec/spec.h"
#include "pkg/tovraspec/urls.h"

namespace tovra::spec {
namespace {

Problem envError(int line, Finding code, i18n::Params params = {}) {
  Problem p = MakeProblem(kEnvFile, "", code, std::move(params));
  p.line = line;
  return p;
}

// U+200E, U+200F and U+2066 to U+2069: invisible, and carried along when
// text is copied from an Arabic screen, where they keep names in order.
bool holdsDirectionMarks(std::string_view value) {
  for (std::size_t at = value.find("\xE2\x80"); at != std::string_view::npos; at = value.find("\xE2\x80", at + 1)) {
    if (at + 2 < value.size() && (value[at + 2] == '\x8E' || value[at + 2] == '\x8F')) return true;
  }
  for (std::size_t at = value.find("\xE2\x81"); at != std::string_view::npos; at = value.find("\xE2\x81", at + 1)) {
    if (at + 2 < value.size() && value[at + 2] >= '\xA6' && value[at + 2] <= '\xA9') return true;
  }
  return false;
}

}  // namespace

Result<std::string> unquote(std::string_view raw) {
  if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
    const char quote = raw[0];
    if (raw.size() < 2 || raw.back() != quote) return Error("the closing quote is missing");
    std::string_view inner = raw.substr(1, raw.size() - 2);
    if (quote == '\'') return std::string(inner);
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] != '\\' || i + 1 == inner.size()) {
        out += inner[i];
        continue;
      }
      char next = inner[++i];
      switch (next) {
        case '"':
        case '\\':
          out += next;
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        default:
          out += '\\';
          out += next;
      }
    }
    return out;
  }
  std::size_t comment = raw.find(" #");
  if (comment != std::string_view::npos) return std::string(format::TrimUnicodeSpace(raw.substr(0, comment)));
  return std::string(raw);
}

EnvReading ParseEnv(std::string_view data) {
  EnvReading out;
  // The names set in each section ("" is the common part): those of its list
  // by their place in it, and apart those refused as credentials, which
  // count as set all the same.
  struct Names {
    Vars* list = nullptr;  // made with the section's first variable
    PositionIndex index;
    std::unordered_map<std::string, int> refused;
  };
  std::map<std::string, Names> names;
  Names* current = &names[""];
  current->list = &out.env.common;
  std::string section;
  int number = 0;
  std::size_t pos = 0;
  // A byte order mark that an editor wrote at the start is not part of the
  // first line.
  if (data.starts_with("\xEF\xBB\xBF")) pos = 3;
  while (pos < data.size()) {
    std::size_t feed = data.find('\n', pos);
    std::size_t end = feed == std::string_view::npos ? data.size() : feed;
    // The line with its line feed must fit in kMaxEnvLine bytes; a last line
    // without one is held to the same limit.
    if (end - pos >= kMaxEnvLine) {
      out.problems.Add(envError(number + 1, Finding::kEnvLineTooLong, {{"limit", std::to_string(kMaxEnvLine)}}));
      break;
    }
    std::string_view line = data.substr(pos, end - pos);
    pos = feed == std::string_view::npos ? data.size() : feed + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = format::TrimUnicodeSpace(line);
    if (line.empty() || line[0] == '#') continue;

    if (line[0] == '[') {
      if (line.size() < 2 || line.back() != ']') {
        out.problems.Add(envError(number, Finding::kBadSection));
        continue;
      }
      std::string name(format::TrimUnicodeSpace(line.substr(1, line.size() - 2)));
      if (!name.empty() && !isName(name)) {
        out.problems.Add(envError(number, Finding::kNotAServiceName, {{"name", format::Quote(name)}}));
      }
      section = std::move(name);
      current = &names[section];
      continue;
    }

    if (line.starts_with("export ")) line.remove_prefix(7);
    std::size_t eq = line.find('=');
    std::string name(format::TrimUnicodeSpace(line.substr(0, eq == std::string_view::npos ? 0 : eq)));
    if (eq == std::string_view::npos || !isVariableName(name)) {
      out.problems.Add(envError(number, Finding::kExpectedNameValue));
      continue;
    }
    std::string_view raw = format::TrimUnicodeSpace(line.substr(eq + 1));
    bool literal = !raw.empty() && raw[0] == '\'';
    Result<std::string> value = unquote(raw);
    if (!value.ok()) {
      // unquote fails only on a missing closing quote.
      out.problems.Add(envError(number, Finding::kMissingClosingQuote, {{"name", name}}));
      continue;
    }
    auto keyAt = [current](std::size_t at) -> const std::string& { return (*current->list)[at].key; };
    const std::size_t at = current->index.find(name, keyAt);
    auto refused = current->refused.find(name);
    if (at != PositionIndex::npos || refused != current->refused.end()) {
      const int first = at != PositionIndex::npos ? (*current->list)[at].line : refused->second;
      out.problems.Add(envError(number, Finding::kVariableSetTwice, {{"name", name}, {"line", std::to_string(first)}}));
      continue;
    }
    if (looksLikeCredential(name) && !value->empty() &&
        (literal || value->find("{{") == std::string::npos)) {
      current->refused.emplace(name, number);
      out.problems.Add(envError(number, Finding::kEnvCredential, {{"name", name}}));
      continue;
    }
    if (holdsDirectionMarks(*value)) {
      out.problems.Add(envError(number, Finding::kEnvDirectionMarks, {{"name", name}}));
    }
    checkVariableValue(out.problems, name, *value, number);
    if (current->list == nullptr) current->list = &out.env.sections[section];
    current->index.insert(name, current->list->size(), keyAt);
    current->list->push_back(Var{std::move(name), std::move(value).value(), number, literal});
  }
  return out;
}

}  // namespace tovra::spec
