#include "internal/cmd/root.h"

namespace tovra::cmd {

std::unique_ptr<Command> loginCmd(Session&) { return nullptr; }

}  // namespace tovra::cmd
