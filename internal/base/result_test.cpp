/*
 * Checks that the early-return macros pass on the first error unchanged and otherwise carry the
 * value through. Errors start in parseDigit, whose message names the character, so a test can tell
 * which step failed after the error has passed through twoDigits or checkDigit.
 */
#include "internal/base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tovra {
namespace {

Result<int> parseDigit(char c) {
  if (c < '0' || c > '9') return Error(std::string("not a digit: ") + c);
  return c - '0';
}

// Two digits in a row, through a declaration and an existing variable.
Result<int> twoDigits(const char* s) {
  TOVRA_ASSIGN_OR_RETURN(int tens, parseDigit(s[0]));
  int ones = 0;
  // The macro's temporary is named by line number, so two uses in one scope must stand on separate
  // lines.
  TOVRA_ASSIGN_OR_RETURN(ones, parseDigit(s[1]));
  return tens * 10 + ones;
}

// Turns a Result's error into a Status: the macro returns a bare Error, from which either type can
// be built.
Status checkDigit(char c) {
  TOVRA_ASSIGN_OR_RETURN(int d, parseDigit(c));
  (void)d;
  return OkStatus();
}

TEST(AssignOrReturnTest, AssignsOnSuccessAndReturnsTheFirstError) {
  Result<int> ok = twoDigits("42");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 42);

  Result<int> first = twoDigits("x2");
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message(), "not a digit: x");

  Result<int> second = twoDigits("4y");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "not a digit: y");

  EXPECT_TRUE(checkDigit('7').ok());
  EXPECT_EQ(checkDigit('z').error().message(), "not a digit: z");
}

TEST(AssignOrReturnTest, MovesTheValueAndEvaluatesOnce) {
  int calls = 0;
  // unique_ptr cannot be copied, so run compiles only if the macro moves the value.
  auto make = [&]() -> Result<std::unique_ptr<int>> {
    ++calls;
    return std::make_unique<int>(7);
  };
  auto run = [&]() -> Result<int> {
    TOVRA_ASSIGN_OR_RETURN(std::unique_ptr<int> p, make());
    return *p;
  };
  Result<int> got = run();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 7);
  EXPECT_EQ(calls, 1);
}

TEST(TryTest, ReturnsTheErrorOfAStatusOrResult) {
  auto run = [](char a, char b) -> Status {
    TOVRA_TRY(checkDigit(a));
    TOVRA_TRY(parseDigit(b));
    return OkStatus();
  };
  EXPECT_TRUE(run('1', '2').ok());
  EXPECT_EQ(run('a', '2').error().message(), "not a digit: a");
  EXPECT_EQ(run('1', 'b').error().message(), "not a digit: b");
}

}  // namespace
}  // namespace tovra
