/*
 * Defines two command builders that ignore their session and return null.
 */
#include "internal/cmd/root.h"

namespace tovra::cmd {

std::unique_ptr<Command> envCmd(Session&) { return nullptr; }

std::unique_ptr<Command> secretCmd(Session&) { return nullptr; }

}  // namespace tovra::cmd
