// What a strict reading finds wrong with a document, and how it says it in
// English; {name} stands for the value of the parameter name.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovra::yaml {

enum class Issue : std::uint8_t {
  kRefused,  // a FromYaml hook's own refusal, in the hook's words
  kUnknownKey,
  kUnknownKeySuggestion,
  kRepeatedKey,
  kExpectedWholeNumber,
  kExpectedWholeNumberBetween,
  kExpectedNumber,
  kExpectedTrueOrFalse,
  kExpectedTextGotNumber,
  kExpectedTextGotTrueOrFalse,
  kExpectedList,
  kExpectedMapping,
  kExpectedSingleValueGotList,
  kExpectedSingleValueGotMapping,
};

// The stable code of issue ("unknown-key") and its English format; both
// empty for kRefused.
struct IssueText {
  std::string_view code;
  std::string_view format;
};

constexpr IssueText TextOf(Issue issue) {
  switch (issue) {
    case Issue::kRefused: return {"", ""};
    case Issue::kUnknownKey: return {"unknown-key", "unknown key {key}"};
    case Issue::kUnknownKeySuggestion: return {"unknown-key-suggestion",
                    "unknown key {key}; did you mean {suggestion}?"};
    case Issue::kRepeatedKey: return {"repeated-key", "{key} is set twice; the first is on line {first}"};
    case Issue::kExpectedWholeNumber: return {"expected-whole-number", "expected a whole number, got {value}"};
    case Issue::kExpectedWholeNumberBetween: return {"expected-whole-number-between",
                    "expected a whole number between {min} and {max}, got {value}"};
    case Issue::kExpectedNumber: return {"expected-number", "expected a number, got {value}"};
    case Issue::kExpectedTrueOrFalse: return {"expected-true-or-false", "expected true or false, got {value}"};
    case Issue::kExpectedTextGotNumber: return {"expected-text-got-number",
                    "expected text, got a number; write it in quotes"};
    case Issue::kExpectedTextGotTrueOrFalse: return {"expected-text-got-true-or-false",
                    "expected text, got true or false; write it in quotes"};
    case Issue::kExpectedList: return {"expected-list", "expected a list"};
    case Issue::kExpectedMapping: return {"expected-mapping", "expected a mapping"};
    case Issue::kExpectedSingleValueGotList: return {"expected-single-value-got-list",
                    "expected a single value, got a list"};
    case Issue::kExpectedSingleValueGotMapping: return {"expected-single-value-got-mapping",
                    "expected a single value, got a mapping"};
  }
  return {};
}

}  // namespace tovra::yaml
