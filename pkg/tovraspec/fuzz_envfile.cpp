// libFuzzer entry point for the variables file reader: any bytes must give an
// Env and findings without crashing or hanging, and the same findings twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/tovraspec/envfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tovra::spec::EnvReading first = tovra::spec::ParseEnv(text);
  tovra::spec::EnvReading again = tovra::spec::ParseEnv(text);
  if (first.problems != again.problems) std::abort();
  for (const tovra::spec::Var& v : first.env.common) {
    if (v.line <= 0) std::abort();
  }
  return 0;
}
