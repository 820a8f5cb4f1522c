// The state of one run of the program: what the root command set up before the
// command ran. Created afresh by each Execute.
#pragma once

#include <string>

#include "internal/cmd/context.h"
#include "internal/ui/printer.h"

namespace tovra::cmd {

// The saved configuration record, with options and environment folded in.
struct Config {
  std::string Server;
  std::string Token;
  std::string ExpiresAt;
  std::string Workspace;
  std::string App;
  std::string User;
  std::string CAFile;
};

// Values of the options every command shares.
struct Globals {
  std::string lang;
  std::string server;
  std::string workspace;
  std::string app;
  std::string caFile;
  bool json = false;
};

class Session {
 public:
  explicit Session(const Context& context) : ctx(context), printer(*context.out, *context.err) {}

  const Context& ctx;
  ui::Printer printer;
  Globals globals;
  Config config;
  // The token as the file holds it. A save writes this one, so a token that
  // only came from TOVRA_TOKEN never lands in the file; sign-in sets both.
  std::string savedToken;
  // Why the configuration file may not be replaced: it is there but could not
  // be read or decoded whole, so a save could lose what it holds. Empty when
  // it was read whole or is absent. configFaultPath names the file.
  std::string configFault;
  std::string configFaultPath;
  bool plaintextWarned = false;

  std::string env(const std::string& name) const { return ctx.getenv(name); }
};

}  // namespace tovra::cmd
