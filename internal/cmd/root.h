// The root of the command tree and what every command shares: running a
// command line, the saved configuration, JSON output, the plain-text warning.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/base/result.h"
#include "internal/client/client.h"
#include "internal/cmd/command.h"
#include "internal/cmd/context.h"
#include "internal/cmd/session.h"

namespace tovra::cmd {

// Marks an error whose lines the command has already written; only the exit
// status is left to set.
struct AlreadyReported : ErrorDetail {};

// Runs one command line (without the program name), prints its error once,
// and returns the exit status: 0 on success, 1 on any error.
// hook may add commands to the tree before parsing (tests add their own).
using TreeHook = std::function<void(Command& root, Session& session)>;
int Execute(const Context& context, const std::vector<std::string>& args, const TreeHook& hook = {});

// The whole command tree; flag targets point into session.
std::unique_ptr<Command> rootCmd(Session& session);

// Where the configuration is read and saved.
std::string configPath(const Session& session);
// The older location, read when the current one holds no file; empty when
// TOVRA_CONFIG is set or no configuration folder is known.
std::string legacyConfigPath(const Session& session);
// Fills session.config from the file, the options and the environment.
void loadConfig(Session& session);
// Writes session.config to configPath(), replacing the file atomically.
// Refuses, as checkConfigWritable does, when the file is there but could not
// be read or decoded whole: the save could lose the token it holds.
Status saveConfig(const Session& session);
// Fails when a save would replace a configuration file that was not read whole.
Status checkConfigWritable(const Session& session);
// The CA file in force: --ca-file, TOVRA_CA_FILE, then the saved one.
std::string effectiveCAFile(const Session& session);

// A path as the process must open it: relative ones start in the working folder.
std::string resolvePath(const Session& session, const std::string& path);

// Fails when the token in force holds control characters, naming where it
// came from (TOVRA_TOKEN or the saved file): it could not stand in a header.
Status usableToken(const Session& session);

// Fails with the not-signed-in message when the server or the token is
// missing, and as usableToken does for a token that cannot be sent.
Status signedIn(const Session& session);

// The API client from the effective server, token and CA file; fails as
// signedIn does.
Result<client::Client> api(Session& session);

// Writes a value as indented JSON and a newline to standard output; every
// --json form goes through here. Fails with "write standard output: ..." when
// the stream refuses the text (a full disk, a closed pipe).
Status printJSON(const Session& session, const nlohmann::ordered_json& value);
Status printJSON(const Session& session, const nlohmann::json& value);

// Writes text to standard output at once, failing as printJSON does.
Status writeOut(const Session& session, std::string_view text);

// A JSON array written to standard output item by item, the same text that
// printJSON writes for the whole array, so that a long list is never held.
class JSONListWriter {
 public:
  explicit JSONListWriter(const Session& session) : session_(session) {}
  Status add(const nlohmann::ordered_json& item);
  Status end();

 private:
  const Session& session_;
  std::string text_ = "[";
  bool empty_ = true;
};

// Warns once per run that a token sent to a plain http:// server other than
// the loopback names crosses the network in the clear.
void warnIfPlaintext(Session& session, const std::string& server);

// The command builders.
std::unique_ptr<Command> loginCmd(Session& session);     // login.cpp
std::unique_ptr<Command> upCmd(Session& session);        // up.cpp
std::unique_ptr<Command> downCmd(Session& session);      // environments.cpp
std::unique_ptr<Command> listCmd(Session& session);      // environments.cpp
std::unique_ptr<Command> logsCmd(Session& session);      // logs.cpp
std::unique_ptr<Command> syncCmd(Session& session);      // up.cpp
std::unique_ptr<Command> extendCmd(Session& session);    // environments.cpp
std::unique_ptr<Command> terminalCmd(Session& session);  // terminal.cpp
std::unique_ptr<Command> statusCmd(Session& session);    // environments.cpp
std::unique_ptr<Command> versionCmd(Session& session);   // version.cpp
std::unique_ptr<Command> configCmd(Session& session);    // config.cpp
std::unique_ptr<Command> appCmd(Session& session);       // app.cpp
std::unique_ptr<Command> registryCmd(Session& session);  // registry.cpp
std::unique_ptr<Command> validateCmd(Session& session);  // validate.cpp
std::unique_ptr<Command> schemaCmd(Session& session);    // schema.cpp
std::unique_ptr<Command> envCmd(Session& session);       // vars.cpp
std::unique_ptr<Command> secretCmd(Session& session);    // secret.cpp
std::unique_ptr<Command> agentCmd(Session& session);     // agent.cpp
std::unique_ptr<Command> initCmd(Session& session);      // init.cpp
std::unique_ptr<Command> helpCmd(Command& root);        // help.cpp
std::unique_ptr<Command> completionCmd(Command& root);  // completion.cpp
std::unique_ptr<Command> docsCmd(Command& root);  // docs.cpp
std::unique_ptr<Command> completeCmd(Command& root);  // complete.cpp

// The version the build was made as: the project version CMake declares.
std::string_view programVersion();

// "tovra 0.2.32 (linux/amd64, g++ 12.2.0)"
std::string versionLine();

}  // namespace tovra::cmd
