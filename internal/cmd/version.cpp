/*
 * Builds the version command and the one line it prints: the program version, the target system
 * and architecture, and the compiler. The target and compiler texts are picked by the
 * preprocessor, so they describe the machine the binary was built for, not the one that runs it.
 */
#include "internal/cmd/root.h"

namespace tovra::cmd {
namespace {

// The names the platform's toolchains use for the build target.
constexpr const char* kOS =
#if defined(__linux__)
    "linux";
#elif defined(__APPLE__)
    "darwin";
#elif defined(_WIN32)
    "windows";
#else
    "unknown";
#endif

constexpr const char* kArch =
#if defined(__x86_64__) || defined(_M_X64)
    "amd64";
#elif defined(__aarch64__)
    "arm64";
#elif defined(__i386__)
    "386";
#elif defined(__arm__)
    "arm";
#else
    "unknown";
#endif

// Clang is tested first because it defines __GNUC__ as well; in the other order a clang build
// would call itself g++.
constexpr const char* kToolchain =
#if defined(__clang__)
    "clang " __clang_version__;
#elif defined(__GNUC__)
    "g++ " __VERSION__;
#else
    "unknown compiler";
#endif

}  // namespace

// TOVRA_VERSION is a macro that has to be defined before this point, or the file doesn't compile.
std::string_view programVersion() { return TOVRA_VERSION; }

std::string versionLine() {
  return "tovra " + std::string(programVersion()) + " (" + kOS + "/" + kArch + ", " + kToolchain + ")\n";
}

std::unique_ptr<Command> versionCmd(Session&) {
  auto cmd = std::make_unique<Command>("version", Text{"Print the CLI version", "اطبع إصدار أداة سطر الأوامر"});
  cmd->examples = {{{"The version, platform and compiler of this build", "إصدار هذا البناء ومنصته ومترجمه"},
                    "tovra version"}};
  cmd->args(ArgRule::None);
  cmd->run = [](Session& session, const std::vector<std::string>&) -> Status {
    *session.ctx.out << versionLine();
    return OkStatus();
  };
  return cmd;
}

}  // namespace tovra::cmd
