/*
 * Looks variables up through a passed-in function, so the folder lookups work alike on the real
 * environment and on a fixed map.
 */
#include "internal/sys/env.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tovra::sys {

Getenv ProcessEnv() {
  return [](const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
  };
}

Getenv MapEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

std::string HomeDir(const Getenv& getenv) {
  std::string home = getenv("HOME");
  if (!home.empty()) return home;
  // An empty HOME counts as unset, so it too leads here.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "";
}

std::string UserConfigDir(const Getenv& getenv) {
  std::string xdg = getenv("XDG_CONFIG_HOME");
  // A relative value such as "conf" is ignored: with HOME=/srv the result is /srv/.config.
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  std::string home = HomeDir(getenv);
  if (home.empty()) return "";
  return home + "/.config";
}

}  // namespace tovra::sys
