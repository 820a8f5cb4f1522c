/*
 * Supplies an appCmd that builds no command: callers get a null pointer.
 */
#include "internal/cmd/root.h"

namespace tovra::cmd {

std::unique_ptr<Command> appCmd(Session&) { return nullptr; }

}  // namespace tovra::cmd
