// Helpers of the environment commands that tests and other commands share.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/client/client.h"
#include "internal/cmd/session.h"

namespace tovra::cmd {

using client::json;
using client::ordered_json;

// Each names what is wrong with a value in lang.
Result<std::vector<client::Override>> parseOverrides(std::string_view lang, const std::vector<std::string>& values);
// No map when there are no values.
Result<std::optional<std::map<std::string, client::Build>>> parseBuilds(std::string_view lang,
                                                                        const std::vector<std::string>& values);
std::vector<client::Override> mergeBuilds(std::vector<client::Override> overrides,
                                          std::optional<std::map<std::string, client::Build>> builds);
// The current git branch of the working folder, or empty.
std::string currentRef(const Session& session);

// The environments of scope as the server lists them, inside
// {"environments": ...} so that messages name answer.environments.
Result<json> environmentList(client::Client& c, const std::string& workspace, std::string_view scope);
// Each environment of such a list, read one at a time and handed to use
// (no list of records is held); false when the list is null.
Result<bool> eachEnvironment(const json& list, const std::function<void(client::Environment&&)>& use);

// "/environments/WORKSPACE/NAME", each part one escaped path segment.
std::string environmentPath(const std::string& workspace, const std::string& name);

// A wait that ended without Ready still has the environment it last read.
struct WaitFailure : ErrorDetail {
  WaitFailure(client::Environment env, Error err) : last(std::move(env)), cause(std::move(err)) {}
  client::Environment last;
  Error cause;
  Error error() const;
};

// Polls the environment until it is Ready, Failed, or timeout has passed.
// While it waits, and standard error is a terminal and --json is off, one
// line there shows the progress, rewritten each poll and cleared at the end.
Result<client::Environment> waitReady(Session& session, client::Client& c, const std::string& workspace,
                                      const std::string& name, std::chrono::nanoseconds timeout);

// The environment's summary, or its record as JSON with --json.
Status printEnv(const Session& session, const client::Environment& env);

// The live line of a wait: "0:42 · 3 of 5 ready · api: pulling image", the
// waiting text of the first service that is not ready; server text escaped.
std::string progressLine(const ui::Printer& printer, const client::Environment& env,
                         std::chrono::system_clock::duration elapsed);

}  // namespace tovra::cmd
