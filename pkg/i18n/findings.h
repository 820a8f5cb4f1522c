// The message formats of the folder checks' findings, in both languages.
//
// A format names its values with {name} placeholders (letters and digits);
// any other brace, such as the {{ .Secret.NAME }} of a template, is text.
// The English form is what programs read (JSON, CI annotations); the Arabic
// form is shown in the text report when the language is Arabic.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/i18n/i18n.h"

namespace tovra::i18n {

struct FindingFormat {
  std::string_view code;     // stable kind of finding, kebab-case ("unknown-key")
  std::string_view summary;  // one English line on what the kind is about
  Message message;
};

std::span<const FindingFormat> FindingFormats();

// The format of code, or none.
const FindingFormat* FindFinding(std::string_view code);

// How a value is put into a format.
using Quoter = std::string (*)(std::string_view value);

// The format of code in lang with its placeholders filled in one pass (a
// value holding "{x}" stays as it is), each value passed through quote when
// one is given. A placeholder without a value stays as written; an unknown
// code renders as the code itself.
std::string RenderFinding(std::string_view lang, std::string_view code, const Params& params, Quoter quote = nullptr);

// The {name} placeholders of a format, in order of first appearance.
std::vector<std::string> FindingPlaceholders(std::string_view format);

}  // namespace tovra::i18n
