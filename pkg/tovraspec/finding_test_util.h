// A check for every finding a test looks at.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "pkg/tovraspec/findings.h"
#include "pkg/tovraspec/problems.h"

namespace tovra::spec {

// A kind as its code in test failures.
inline void PrintTo(Finding finding, std::ostream* out) { *out << CodeOf(finding); }

namespace testing {

// The text of p, after checking that it has a kind and that its English
// message and severity are its kind's: a finding changed after it was made
// fails the test that shows it.
inline std::string Checked(const Problem& p) {
  EXPECT_TRUE(p.code.has_value()) << "no kind for: " << p.Error();
  if (!p.code) return p.Error();
  EXPECT_EQ(p.message, RenderFinding("en", *p.code, p.params)) << "code " << CodeOf(*p.code);
  EXPECT_EQ(p.warning, KindOf(*p.code).severity == Severity::kWarning) << "code " << CodeOf(*p.code);
  return p.Error();
}

}  // namespace testing
}  // namespace tovra::spec
