#include "internal/cmd/root.h"

namespace tovra::cmd {

std::unique_ptr<Command> initCmd(Session&) { return nullptr; }

}  // namespace tovra::cmd
