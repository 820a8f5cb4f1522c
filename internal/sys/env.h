// The process environment as a value that commands receive, so that tests give
// each run an environment of its own.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace tovra::sys {

// Returns a variable's value, or the empty text when it is unset.
using Getenv = std::function<std::string(const std::string&)>;

// The real process environment.
Getenv ProcessEnv();

// A fixed set of variables.
Getenv MapEnv(std::map<std::string, std::string> vars);

// The user's home folder: HOME, else the password database; empty when neither knows.
std::string HomeDir(const Getenv& getenv);

// The per-user configuration folder: XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config; empty when the home folder is unknown.
std::string UserConfigDir(const Getenv& getenv);

}  // namespace tovra::sys
