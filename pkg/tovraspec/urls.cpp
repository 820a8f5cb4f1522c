#include "pkg/tovraspec/urls.h"

#include <algorithm>
#include <array>

#include "internal/base/strings.h"

namespace tovra::spec {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSchemeChar(char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '.' || c == '-'; }
// A character that continues a host name or word, so that a local name
// next to it is part of another word.
bool isWordChar(char c) { return isAlpha(c) || isDigit(c) || c == '.' || c == '_' || c == '-'; }

bool startsAction(std::string_view v, std::size_t i) { return v.compare(i, 2, "{{") == 0; }

// Where the action that opens at i ends: after its "}}". A "{{" that is not
// closed opens no action (the value does not parse as a template) and is
// passed as two characters, so that it cannot hide what follows it.
std::size_t actionEnd(std::string_view v, std::size_t i) {
  std::size_t close = v.find("}}", i + 2);
  return close == std::string_view::npos ? i + 2 : close + 2;
}

// The authority of a URL: from after "://" to the first "/", "?", "#",
// white space or quote outside an action. With schemeRelative, a "//" that
// begins the value or follows white space, "=", "," or a quote starts one too.
struct Authority {
  std::size_t begin = 0;
  std::size_t end = 0;
};

bool endsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' ||
         IsASCIISpace(c);
}

std::size_t authorityEnd(std::string_view v, std::size_t e) {
  while (e < v.size()) {
    if (startsAction(v, e)) {
      e = actionEnd(v, e);
      continue;
    }
    if (endsAuthority(v[e])) break;
    ++e;
  }
  return e;
}

std::vector<Authority> authorities(std::string_view v, bool schemeRelative = false) {
  std::vector<Authority> out;
  for (std::size_t k = v.find("//"); k != std::string_view::npos; k = v.find("//", k + 2)) {
    // A "//" inside the authority of the URL before it starts no URL.
    if (!out.empty() && k < out.back().end) continue;
    if (k > 0 && v[k - 1] == ':') {
      std::size_t s = k - 1;
      while (s > 0 && isSchemeChar(v[s - 1])) --s;
      while (s < k - 1 && !isAlpha(v[s])) ++s;
      if (s == k - 1) continue;
    } else {
      const bool apart = k == 0 || IsASCIISpace(v[k - 1]) || v[k - 1] == '=' || v[k - 1] == ',' ||
                         v[k - 1] == '"' || v[k - 1] == '\'';
      if (!schemeRelative || !apart) continue;
    }
    out.push_back({k + 2, authorityEnd(v, k + 2)});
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

namespace {

bool isUserChar(char c) { return isAlpha(c) || isDigit(c) || c == '_' || c == '.' || c == '-' || c == '~'; }

// A user part that is itself a token: a known token prefix, or a long word
// of letters and digits both, which no person's name is.
bool looksLikeToken(std::string_view user) {
  static constexpr std::string_view kPrefixes[] = {"ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_", "glpat-",
                                                   "xoxb-", "xoxp-"};
  for (std::string_view p : kPrefixes) {
    if (user.starts_with(p) && user.size() > p.size()) return true;
  }
  if (user.size() < 20) return false;
  bool letter = false, digit = false;
  for (char c : user) {
    if (!isUserChar(c)) return false;
    letter = letter || isAlpha(c);
    digit = digit || isDigit(c);
  }
  return letter && digit;
}

// Whether [from, to) begins with a port: one to five digits, alone or
// before the "," of the next host (mongodb://a:1,b:2).
bool isPort(std::string_view v, std::size_t from, std::size_t to) {
  std::size_t i = from;
  while (i < to && i - from < 6 && isDigit(v[i])) ++i;
  return i > from && i - from <= 5 && (i == to || v[i] == ',');
}

// Whether a host may begin at i, right after the "@" of a user part.
bool hostStarts(std::string_view v, std::size_t i) {
  return i < v.size() && (isAlpha(v[i]) || isDigit(v[i]) || v[i] == '[' || v[i] == '_' || startsAction(v, i));
}

// The passwords of URLs. Clients such as libpq and SQLAlchemy read a user
// part up to the last "@" before the host, so a password may hold "/", "?",
// "#", quotes or spaces that end the authority as a URL parser reads it.
void urlSpans(std::string_view v, std::vector<Span>& out) {
  for (const Authority& a : authorities(v, true)) {
    std::size_t at = findOutside(v, a.begin, a.end, '@', true);
    if (at < a.end) {
      std::size_t colon = findOutside(v, a.begin, at, ':');
      if (colon < at) {
        if (colon + 1 < at) out.push_back({colon + 1, at - colon - 1});
      } else if (namesSecret(v, a.begin, at) || looksLikeToken(v.substr(a.begin, at - a.begin))) {
        out.push_back({a.begin, at - a.begin});
      }
      continue;
    }
    // No "@" before the authority ends: user:start-of-password, then the
    // rest of the password past the character that ended it.
    std::size_t colon = findOutside(v, a.begin, a.end, ':');
    if (colon == a.end || a.end == v.size() || isPort(v, colon + 1, a.end)) continue;
    std::size_t limit = v.find("://", a.end);
    if (limit == std::string_view::npos) limit = v.size();
    std::size_t last = limit;
    for (std::size_t i = a.end; i < limit;) {
      if (startsAction(v, i)) {
        i = actionEnd(v, i);
        continue;
      }
      if (v[i] == '@' && hostStarts(v, i + 1)) last = i;
      ++i;
    }
    if (last < limit) out.push_back({colon + 1, last - colon - 1});
  }
}

// Go's MySQL form, user:password@tcp(host:port)/db, where no "//" stands.
void goDsnSpans(std::string_view v, std::vector<Span>& out) {
  std::size_t from = 0;
  for (std::size_t at = findOutside(v, 0, v.size(), '@'); at < v.size(); at = findOutside(v, at + 1, v.size(), '@')) {
    std::size_t p = at + 1;
    while (p < v.size() && (isAlpha(v[p]) || isDigit(v[p]))) ++p;
    if (p == at + 1 || p >= v.size() || v[p] != '(' || !isAlpha(v[at + 1])) continue;
    // The first user:… before it that starts a word.
    for (std::size_t c = findOutside(v, from, at, ':'); c < at; c = findOutside(v, c + 1, at, ':')) {
      std::size_t u = c;
      while (u > from && isUserChar(v[u - 1])) --u;
      if (u > 0 && (v[u - 1] == '/' || v[u - 1] == ':' || v[u - 1] == '@')) continue;
      if (c + 1 < at) out.push_back({c + 1, at - c - 1});
      break;
    }
    from = at + 1;
  }
}

// The names of a query or key=value parameter that holds a password.
bool isPasswordParam(std::string_view name) {
  static constexpr std::string_view kNames[] = {"password", "passwd", "pwd", "pass", "secret", "client_secret",
                                                "token", "access_token", "auth_token", "apikey", "api_key",
                                                "sslpassword"};
  const std::string lower = ToLowerASCII(name);
  return std::find(std::begin(kNames), std::end(kNames), lower) != std::end(kNames);
}

// ?password=…, &password=… and ;password=… of a query (JDBC too), and
// password=… of a key=value connection string ("host=db password=…",
// single-quoted values included).
void paramSpans(std::string_view v, std::vector<Span>& out) {
  for (std::size_t eq = findOutside(v, 0, v.size(), '='); eq < v.size(); eq = findOutside(v, eq + 1, v.size(), '=')) {
    std::size_t n = eq;
    while (n > 0 && (isUserChar(v[n - 1]))) --n;
    if (n == eq || !isPasswordParam(v.substr(n, eq - n))) continue;
    if (n > 0 && v[n - 1] != '?' && v[n - 1] != '&' && v[n - 1] != ';' && !IsASCIISpace(v[n - 1])) continue;
    std::size_t b = eq + 1;
    std::size_t e = b;
    if (b < v.size() && v[b] == '\'') {
      for (e = b + 1; e < v.size() && v[e] != '\''; ++e) {
        if (v[e] == '\\') ++e;
      }
      e = std::min(e + 1, v.size());
    } else {
      while (e < v.size()) {
        if (startsAction(v, e)) {
          e = actionEnd(v, e);
          continue;
        }
        if (v[e] == '&' || v[e] == ';' || IsASCIISpace(v[e])) break;
        ++e;
      }
    }
    if (e > b && !(e == b + 2 && v[b] == '\'')) out.push_back({b, e - b});
  }
}

}  // namespace

std::vector<Span> urlPasswords(std::string_view value) {
  std::vector<Span> found;
  urlSpans(value, found);
  goDsnSpans(value, found);
  paramSpans(value, found);
  std::sort(found.begin(), found.end(), [](const Span& a, const Span& b) { return a.pos < b.pos; });
  // Forms may overlap (a DSN's user part inside a URL): one span for each
  // stretch.
  std::vector<Span> out;
  for (const Span& s : found) {
    if (!out.empty() && s.pos <= out.back().pos + out.back().size) {
      out.back().size = std::max(out.back().size, s.pos + s.size - out.back().pos);
    } else {
      out.push_back(s);
    }
  }
  return out;
}

bool urlPassword(std::string_view value) { return !urlPasswords(value).empty(); }

std::string withoutPasswords(std::string_view value, std::string_view replacement) {
  std::string out;
  std::size_t from = 0;
  for (const Span& s : urlPasswords(value)) {
    out.append(value.substr(from, s.pos - from));
    out.append(replacement);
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
  auto add = [&](Finding code) {
    Problem p = MakeProblem(kEnvFile, "", code, {{"name", name}});
    p.line = line;
    out.Add(std::move(p));
  };
  if (urlPassword(value)) add(Finding::kEnvUrlPassword);
  if (localAddress(value)) add(Finding::kEnvUrlLocalhost);
}

namespace {

void checkFieldValue(Problems& out, const std::string& field, std::string_view value, Finding passwordCode) {
  if (urlPassword(value)) out.Add(MakeProblem(kMainFile, field, passwordCode));
  if (localAddress(value)) out.Add(MakeProblem(kMainFile, field, Finding::kUrlLocalhost));
}

}  // namespace

void checkMigrateValue(Problems& out, const std::string& field, std::string_view value) {
  checkFieldValue(out, field, value, Finding::kUrlPassword);
}

void checkBuildArgValue(Problems& out, const std::string& field, std::string_view value) {
  checkFieldValue(out, field, value, Finding::kBuildArgUrlPassword);
}

}  // namespace tovra::spec
