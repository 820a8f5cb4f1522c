// Two things a value of the folder should never hold: a password inside a
// URL (the file is in git, and a secret has to be a whole value) and an
// address of the local machine (inside an environment that is the service
// itself). The detection is over one value at a time; the findings helpers
// below are what the variables file and the main file's rules call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/tovraspec/problems.h"

namespace tovra::spec {

// A stretch of a value: size bytes from pos.
struct Span {
  std::size_t pos = 0;
  std::size_t size = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// Every password that value holds, in order and apart:
// - of a URL scheme://user:password@host or //user:password@host, the
//   password taken up to the last "@" before the host as libpq and
//   SQLAlchemy take it, so that "/", "?", "#", quotes, "{{" or spaces inside
//   it do not hide it; a user part that is a token (https://TOKEN@host);
// - of Go's MySQL form user:password@tcp(host)/db;
// - of a parameter password=, pwd=, token=… after "?", "&", ";" (a query,
//   JDBC) or white space (host=db password=…).
// A template standing in the password counts (the value would still be a
// password inside other text, which a secret cannot be), and so does a user
// part that is a template naming a secret. An empty password
// (scheme://user:@host, scheme://:@host), a user without a password
// (scheme://user@host), a port (http://host:8080/a@b) and text with an "@"
// that is no URL's user part (a@b.c, git@host:repo) have none. Closed
// template actions are read as opaque, so the ":" or "@" of an action is not
// the URL's. A span may take in more than the password; never less.
std::vector<Span> urlPasswords(std::string_view value);
bool urlPassword(std::string_view value);

// value with every password of urlPasswords written as replacement.
std::string withoutPasswords(std::string_view value, std::string_view replacement = "\u2026");

// One place where a value names the local machine.
struct LocalAddress {
  Span host;     // localhost, 127.0.0.1, 0.0.0.0 or [::1], as written
  int port = 0;  // the port written right after it, 0 when none
  friend bool operator==(const LocalAddress&, const LocalAddress&) = default;
};

// Every place where value names the local machine, in order: the host of a
// URL (each host of a list such as mongodb://a:1,b:2) that is localhost,
// 127.0.0.1, 0.0.0.0 or [::1] in any case; a bare host:port of these
// (localhost:5432, db=127.0.0.1:6379) standing apart from other words; or a
// whole value that is localhost, 127.0.0.1 or [::1] alone. Words that merely
// contain one (mylocalhost, localhostname, 10.127.0.0.1) are not places, nor
// is a value that is 0.0.0.0 alone (what a server listens on).
std::vector<LocalAddress> localAddresses(std::string_view value);
bool localAddress(std::string_view value);

// The findings about one value of the variables file: the variable name,
// its value and its line.
void checkVariableValue(Problems& out, const std::string& name, std::string_view value, int line);
// The findings about one value of the main file at field: a migration
// variable, or a build argument (which cannot take a secret at all).
void checkMigrateValue(Problems& out, const std::string& field, std::string_view value);
void checkBuildArgValue(Problems& out, const std::string& field, std::string_view value);

}  // namespace tovra::spec
