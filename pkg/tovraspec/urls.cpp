#include "pkg/tovraspec/urls.h"

#include <algorithm>
#include <array>

#include "internal/base/strings.h"

namespace tovra::spec {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSchemeChar(char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '.' || c == '-'; }
// A character that continues a host name or word, so that a local name
// next to it is part of another word.
bool isWordChar(char c) { return isAlpha(c) || isDigit(c) || c == '.' || c == '_' || c == '-'; }

bool startsAction(std::string_view v, std::size_t i) { return v.compare(i, 2, "{{") == 0; }

// Where the action that opens at i ends: after its "}}", or at the end of
// the value when it is not closed.
std::size_t actionEnd(std::string_view v, std::size_t i) {
  std::size_t close = v.find("}}", i + 2);
  return close == std::string_view::npos ? v.size() : close + 2;
}

// The authority of a URL: from after "://" to the first "/", "?", "#",
// white space or quote outside an action.
struct Authority {
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::vector<Authority> authorities(std::string_view v) {
  std::vector<Authority> out;
  for (std::size_t k = v.find("://"); k != std::string_view::npos; k = v.find("://", k + 3)) {
    // A "://" inside the authority of the URL before it starts no URL.
    if (!out.empty() && k < out.back().end) continue;
    std::size_t s = k;
    while (s > 0 && isSchemeChar(v[s - 1])) --s;
    while (s < k && !isAlpha(v[s])) ++s;
    if (s == k) continue;
    std::size_t e = k + 3;
    while (e < v.size()) {
      if (startsAction(v, e)) {
        e = actionEnd(v, e);
        continue;
      }
      char c = v[e];
      if (c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' ||
          IsASCIISpace(c)) {
        break;
      }
      ++e;
    }
    out.push_back({k + 3, e});
  }
  return out;
}

// The first c in [from, to) outside actions, or to; with last, the last one.
std::size_t findOutside(std::string_view v, std::size_t from, std::size_t to, char c, bool last = false) {
  std::size_t found = to;
  for (std::size_t i = from; i < to;) {
    if (startsAction(v, i)) {
      i = actionEnd(v, i);
      continue;
    }
    if (v[i] == c) {
      found = i;
      if (!last) return found;
    }
    ++i;
  }
  return found;
}

// Whether [from, to) holds an action that names a secret.
bool namesSecret(std::string_view v, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to;) {
    if (!startsAction(v, i)) {
      ++i;
      continue;
    }
    std::size_t end = std::min(actionEnd(v, i), to);
    if (v.substr(i, end - i).find(".Secret") != std::string_view::npos) return true;
    i = end;
  }
  return false;
}

constexpr std::array<std::string_view, 4> kLocalNames = {"localhost", "127.0.0.1", "0.0.0.0", "[::1]"};

bool isLocalName(std::string_view host) {
  std::string lower = ToLowerASCII(host);
  return std::find(kLocalNames.begin(), kLocalNames.end(), lower) != kLocalNames.end();
}

// The port written as the digits in [from, to), 0 when they are not one.
int portOf(std::string_view v, std::size_t from, std::size_t to) {
  if (from >= to || to - from > 5) return 0;
  int port = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (!isDigit(v[i])) return 0;
    port = port * 10 + (v[i] - '0');
  }
  return port <= 65535 ? port : 0;
}

// The local hosts among the hosts of one authority, [from, to) after its
// user part: host, host:port, [v6]:port, several joined by commas.
void localHosts(std::string_view v, std::size_t from, std::size_t to, std::vector<LocalAddress>& out) {
  while (from <= to) {
    std::size_t comma = findOutside(v, from, to, ',');
    std::size_t hostEnd;
    if (from < comma && v[from] == '[') {
      std::size_t close = v.substr(from, comma - from).find(']');
      hostEnd = close == std::string_view::npos ? comma : from + close + 1;
    } else {
      hostEnd = findOutside(v, from, comma, ':');
    }
    if (isLocalName(v.substr(from, hostEnd - from))) {
      int port = hostEnd < comma && v[hostEnd] == ':' ? portOf(v, hostEnd + 1, comma) : 0;
      out.push_back({{from, hostEnd - from}, port});
    }
    from = comma + 1;
  }
}

}  // namespace

std::vector<Span> urlPasswords(std::string_view value) {
  std::vector<Span> out;
  for (const Authority& a : authorities(value)) {
    std::size_t at = findOutside(value, a.begin, a.end, '@', true);
    if (at == a.end) continue;
    std::size_t colon = findOutside(value, a.begin, at, ':');
    if (colon < at) {
      if (colon + 1 < at) out.push_back({colon + 1, at - colon - 1});
    } else if (namesSecret(value, a.begin, at)) {
      out.push_back({a.begin, at - a.begin});
    }
  }
  return out;
}

bool urlPassword(std::string_view value) { return !urlPasswords(value).empty(); }

std::string withoutPasswords(std::string_view value) {
  std::string out;
  std::size_t from = 0;
  for (const Span& s : urlPasswords(value)) {
    out.append(value.substr(from, s.pos - from));
    out.append(kEllipsis);
    from = s.pos + s.size;
  }
  out.append(value.substr(from));
  return out;
}

std::vector<LocalAddress> localAddresses(std::string_view value) {
  std::vector<LocalAddress> out;
  std::vector<Authority> urls = authorities(value);
  for (const Authority& a : urls) {
    std::size_t at = findOutside(value, a.begin, a.end, '@', true);
    localHosts(value, at == a.end ? a.begin : at + 1, a.end, out);
  }
  const std::string lower = ToLowerASCII(value);
  for (std::string_view name : kLocalNames) {
    // The authorities are in order and apart, and so are the places found:
    // one pass over both.
    auto url = urls.begin();
    for (std::size_t i = lower.find(name); i != std::string::npos; i = lower.find(name, i + 1)) {
      while (url != urls.end() && url->end <= i) ++url;
      bool inURL = url != urls.end() && i >= url->begin;
      if (inURL || (i > 0 && isWordChar(value[i - 1]))) continue;
      std::size_t j = i + name.size();
      std::size_t k = j + 1;
      while (k < value.size() && isDigit(value[k])) ++k;
      bool withPort = j < value.size() && value[j] == ':' && k > j + 1 && (k == value.size() || !isWordChar(value[k]));
      if (withPort) {
        out.push_back({{i, name.size()}, portOf(value, j + 1, k)});
      } else if (i == 0 && j == value.size() && name != "0.0.0.0") {
        // 0.0.0.0 alone is what a server listens on, not an address.
        out.push_back({{i, name.size()}, 0});
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const LocalAddress& a, const LocalAddress& b) { return a.host.pos < b.host.pos; });
  return out;
}

bool localAddress(std::string_view value) { return !localAddresses(value).empty(); }

void checkVariableValue(Problems& out, const std::string& name, std::string_view value, int line) {
  auto add = [&](std::string_view code, bool warning) {
    Problem p = MakeProblem(kEnvFile, "", code, {{"name", name}});
    p.line = line;
    p.warning = warning;
    out.Add(std::move(p));
  };
  if (urlPassword(value)) add("env-url-password", false);
  if (localAddress(value)) add("env-url-localhost", true);
}

namespace {

void checkFieldValue(Problems& out, const std::string& field, std::string_view value, std::string_view passwordCode) {
  if (urlPassword(value)) out.Add(MakeProblem(kMainFile, field, passwordCode));
  if (localAddress(value)) {
    Problem p = MakeProblem(kMainFile, field, "url-localhost");
    p.warning = true;
    out.Add(std::move(p));
  }
}

}  // namespace

void checkMigrateValue(Problems& out, const std::string& field, std::string_view value) {
  checkFieldValue(out, field, value, "url-password");
}

void checkBuildArgValue(Problems& out, const std::string& field, std::string_view value) {
  checkFieldValue(out, field, value, "build-arg-url-password");
}

}  // namespace tovra::spec
