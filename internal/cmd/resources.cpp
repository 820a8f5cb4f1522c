/*
 * Gives the resource commands their workspace, its escaped request path, and a flushed write whose
 * failure comes back as an error.
 */
#include "internal/cmd/resources.h"

#include <cerrno>
#include <cstring>
#include <memory>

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

Status writeTo(std::ostream& out, std::string_view text) {
  // Cleared so that a value left by an earlier call is not taken for the cause of this failure; if
  // it stays 0, writeError uses its general text.
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (out) return OkStatus();
  // Copied before any other call can overwrite errno.
  int saved = errno;
  if (saved == EPIPE) return Error(writeError(saved).message(), std::make_shared<OutputClosed>());
  return writeError(saved);
}

}  // namespace tovra::cmd
