// Filling message formats that name their values with {name} placeholders
// (letters and digits); any other brace, such as the {{ .Secret.NAME }} of a
// template, is text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/i18n/i18n.h"

namespace tovra::i18n {

// How a value is put into a format.
using Quoter = std::string (*)(std::string_view value);

// format with its placeholders filled in one pass (a value holding "{x}"
// stays as it is), each value passed through quote when one is given. A
// placeholder without a value stays as written.
std::string Fill(std::string_view format, const Params& params, Quoter quote = nullptr);

// The {name} placeholders of a format, in order of first appearance.
std::vector<std::string> Placeholders(std::string_view format);

}  // namespace tovra::i18n
