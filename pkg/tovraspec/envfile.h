// The variables file tovra/tovra.env: NAME=value lines as in a .env file,
// with [service] section headers under which variables apply to that
// service only.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "pkg/tovraspec/problems.h"

namespace tovra::spec {

// Longest line of the variables file, its line feed included.
inline constexpr std::size_t kMaxEnvLine = 1 << 20;

struct Var {
  std::string key;
  std::string value;  // unquoted
  int line = 0;       // 1-based
  bool literal = false;  // written in single quotes: never a template

  friend bool operator==(const Var&, const Var&) = default;
};

// A long list grows block by block, never copied whole into a larger one.
using Vars = std::deque<Var>;

struct Env {
  Vars common;                          // before any section, in file order
  std::map<std::string, Vars> sections;  // only sections that got a variable
};

struct EnvReading {
  Env env;
  Problems problems;  // about kEnvFile, each with its line; errors but for local addresses
};

// Reads the variables file. Every malformed line is reported and skipped
// (findings past kMaxFindings are only counted); a line longer than
// kMaxEnvLine stops the reading with one problem on that line. A byte order
// mark at the start of the file is passed over.
EnvReading ParseEnv(std::string_view data);

// The value of the text after "=": double quotes with \" \\ \n \t escapes,
// single quotes with none, or plain text cut at " #". Fails with
// "the closing quote is missing".
Result<std::string> unquote(std::string_view raw);

}  // namespace tovra::spec
