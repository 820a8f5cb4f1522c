// The kinds of finding about a project folder: each kind's stable code, its
// severity, the limits of its rule and its texts in both languages.
//
// A text names its values with {name} placeholders (i18n/fill.h). The
// placeholders of a kind's limits are filled from the limits themselves, the
// same constants the rules and the schema of the main file read; the others
// come from the finding's values. The English form is what programs read
// (JSON, CI annotations); the Arabic form is shown in the text report when
// the language is Arabic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/result.h"
#include "pkg/i18n/fill.h"
#include "pkg/i18n/plural.h"

namespace tovra::spec {

// The limits of the rules.
struct Range {
  std::int64_t min;
  std::int64_t max;
};
inline constexpr Range kPortLimits{1, 65535};
inline constexpr Range kReplicasLimits{0, 10};
// Longest names, in bytes.
inline constexpr std::size_t kMaxServiceName = 40;
inline constexpr std::size_t kMaxProfileName = 63;
// A Kubernetes object name (a DNS subdomain).
inline constexpr std::size_t kMaxSubdomain = 253;

enum class Severity : std::uint8_t { kError, kWarning };

// Every kind, in the order of the table; a kind without a row does not
// compile (findings_data.cpp checks the table against this list).
enum class Finding : std::uint8_t {
  kCutFindings,
  kYamlSyntax,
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
  kExpectedQuantity,
  kUrlPassword,
  kEnvUrlPassword,
  kBuildArgUrlPassword,
  kUrlLocalhost,
  kEnvUrlLocalhost,
  kUnsupportedVersion,
  kUnknownMode,
  kFolderOutsideTovra,
  kDuplicateDefinition,
  kUnknownDefinitionKind,
  kHelmOnlySettings,
  kValuesFileOutsideChart,
  kBadReleaseName,
  kBadStorageSize,
  kBadDuration,
  kEntrypointNotPublic,
  kBuildFromWithOthers,
  kBuildFromChain,
  kBuildFromNotBuilt,
  kBuildContextMissing,
  kBuildContextOutside,
  kDockerfileOutsideContext,
  kBuildArgCredential,
  kBuildArgSecret,
  kTemplateError,
  kPortRange,
  kPortNotPublic,
  kMigrateCommandMissing,
  kBadScheduling,
  kBadVariableName,
  kMigrateEnvCredential,
  kSecretNotWholeValue,
  kIngressNotPublic,
  kBadAnnotationName,
  kAnnotationRefused,
  kDependsOnItself,
  kNotAServiceName,
  kReplicasRange,
  kDependencyCycle,
  kBadServiceName,
  kEnvLineTooLong,
  kBadSection,
  kExpectedNameValue,
  kMissingClosingQuote,
  kVariableSetTwice,
  kEnvCredential,
  kEnvDirectionMarks,
  kVariablesTooLarge,
  kVariablesTooLargeAfter,
  kNoSecretsYet,
  kVariableSecretNotWhole,
  kVariableTemplateError,
  kVariableUnknownService,
  kVariableUnknownServiceMaybeChart,
  kTemplateUnknownService,
  kRenderedBuildArgSecret,
  kUnusedSection,
  kOverrideUnreadable,
  kDefinitionOutsideRepository,
  kNothingDeployableInFolder,
  kDefinitionKindMismatch,
  kValuesFileMissing,
  kFolderUnreadable,
  kBuildContextNotFolder,
  kDockerfileMissing,
  kNothingToDeploy,
  kBadProfileName,
  kEmptyProfile,
  kProfileFolderNotListed,
  kProfileUnknownService,
  kProfileUnknownServiceMaybeChart,
  kUnknownProfile,
  kUnknownProfileListed,
  kDependsOnDropped,
  kBuildFromDropped,
  kNamesDroppedService,
  kUnknownService,
  kUnknownServiceMaybeChart,
  kBadWorkloadName,
  kFileTooLarge,
  kTemplatesTooCostly,
  kNotChecked,
  kCount  // not a kind: how many there are
};

// A limit that a text shows: its placeholder and value; counted gives the
// phrase the number takes ("40 حرفًا") where the text counts something.
struct FindingLimit {
  std::string_view name;
  std::int64_t value = 0;
  const i18n::CountedText* counted = nullptr;
};

struct FindingKind {
  Finding finding;
  std::string_view code;  // stable, kebab-case ("unknown-key")
  Severity severity;
  std::string_view summary;  // one English line on what the kind is about
  i18n::Message message;
  std::array<FindingLimit, 2> limits{};
};

std::span<const FindingKind> FindingKinds();
const FindingKind& KindOf(Finding finding);
std::string_view CodeOf(Finding finding);

// The kind whose code is code, or none: for tools and tests that meet codes
// as text.
const FindingKind* FindKind(std::string_view code);

// The text of finding in lang with its limits, then its params, filled in;
// each value of params (not of limits) passed through quote when one is
// given.
std::string RenderFinding(std::string_view lang, Finding finding, const i18n::Params& params,
                          i18n::Quoter quote = nullptr);

// The summary with the kind's limits filled in.
std::string FindingSummary(Finding finding);

// The detail of an error that stands for a finding, so that the finding
// made from the error keeps its kind and values.
class FindingDetail : public ErrorDetail {
 public:
  FindingDetail(Finding finding, i18n::Params params) : finding_(finding), params_(std::move(params)) {}
  Finding finding() const { return finding_; }
  const i18n::Params& params() const { return params_; }

 private:
  Finding finding_;
  i18n::Params params_;
};

// An error whose message is finding's English text.
Error FindingError(Finding finding, i18n::Params params);

}  // namespace tovra::spec
