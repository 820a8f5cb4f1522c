// libFuzzer entry point for the main file reader: any bytes must give a Spec
// whose findings end with Validate's, or exactly one reading problem, without
// crashing or hanging.
// The second half of the input is also tried as an override.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/tovraspec/override.h"
#include "pkg/tovraspec/spec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tovra::spec::SpecReading r = tovra::spec::ParseSpec(text);
  if (!r.spec && r.problems.size() != 1) std::abort();
  if (r.spec && r.problems.cut() == 0) {
    tovra::spec::Problems rules = tovra::spec::Validate(*r.spec);
    if (rules.size() > r.problems.size()) std::abort();
    for (std::size_t i = 0; i < rules.size(); ++i) {
      tovra::spec::Problem p = r.problems[r.problems.size() - rules.size() + i];
      p.line = 0;
      if (p != rules[i]) std::abort();
    }
  }
  std::size_t half = size / 2;
  tovra::Result<std::string> merged = tovra::spec::Merge(text.substr(0, half), text.substr(half));
  if (merged.ok()) (void)tovra::spec::ParseSpec(*merged);
  return 0;
}
