// A check for every finding a test looks at.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pkg/i18n/findings.h"
#include "pkg/tovraspec/problems.h"

namespace tovra::spec::testing {

// The text of p, after checking that its kind has a row in the findings
// table and that its English message is that row filled in: a finding made
// without a row, or changed after it was made, fails the test that shows it.
inline std::string Checked(const Problem& p) {
  EXPECT_NE(i18n::FindFinding(p.code), nullptr) << "no row for the kind of: " << p.Error();
  EXPECT_EQ(p.message, i18n::RenderFinding("en", p.code, p.params)) << "code " << p.code;
  return p.Error();
}

}  // namespace tovra::spec::testing
