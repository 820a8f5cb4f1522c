// Messages of the API server's error codes and the cluster's admission codes,
// and their rendering with {name} parameters.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/i18n/plural.h"

namespace tovra::i18n {

struct Message {
  std::string_view EN;
  std::string_view AR;
};

struct CodeRow {
  std::string_view code;
  Message message;
};

// The API server's codes.
std::span<const CodeRow> APIMessages();
// The platform's cluster-side admission codes.
std::span<const CodeRow> AdmissionMessages();

// A parameter that counts something: Render puts in the phrase its number
// takes (in Arabic "دقيقتين" for 2, "3 دقائق" for 3), or, when the value is
// missing, the text for an unknown count.
struct CountedParam {
  std::string_view code;
  std::string_view param;
  CountedText text;
  Message unknown;
};

std::span<const CountedParam> CountedParams();

using Params = std::map<std::string, std::string>;

// Whether lang picks Arabic texts: it begins with "ar" in any case.
bool IsArabic(std::string_view lang);

// One cause of an API error: the field it is about, its code and parameters.
struct Cause {
  std::string Field;
  std::string Code;
  i18n::Params Params;
};

// The message of code in lang (a language beginning with "ar", in any case,
// picks Arabic) with params filled in and leftover placeholders removed; the
// code itself when neither table holds it. A counted parameter becomes the
// phrase its number takes. Arabic texts hold their left-to-right values
// between isolates; a pair of isolates left empty goes with its placeholder.
std::string Render(std::string_view lang, std::string_view code, const Params& params);

}  // namespace tovra::i18n
