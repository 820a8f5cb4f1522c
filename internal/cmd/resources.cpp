#include "internal/cmd/resources.h"

#include <cerrno>
#include <cstring>

#include "internal/format/json.h"
#include "internal/net/http.h"
#include "internal/ui/printer.h"

namespace tovra::cmd {

Result<std::string> requireWorkspace(const Session& session) {
  if (session.config.Workspace.empty()) return Error(std::string(session.printer.T("noworkspace")));
  return session.config.Workspace;
}

std::string workspacePath(const std::string& workspace) { return "/workspaces/" + net::PathEscape(workspace); }

Error writeError(int savedErrno) {
  if (savedErrno == 0) return Error("write standard output: the stream refused the text");
  return Error(std::string("write standard output: ") + std::strerror(savedErrno));
}

}  // namespace tovra::cmd
