#include "internal/cmd/root.h"

namespace tovra::cmd {

std::unique_ptr<Command> registryCmd(Session&) { return nullptr; }

}  // namespace tovra::cmd
