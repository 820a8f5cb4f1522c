// Messages of the API server's error codes and the cluster's admission codes,
// and their rendering with {name} parameters.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

using Params = std::map<std::string, std::string>;

// One cause of an API error: the field it is about, its code and parameters.
struct Cause {
  std::string Field;
  std::string Code;
  i18n::Params Params;
};

// The message of code in lang (a language beginning with "ar", in any case,
// picks Arabic) with params filled in and leftover placeholders removed; the
// code itself when neither table holds it.
std::string Render(std::string_view lang, std::string_view code, const Params& params);

}  // namespace tovra::i18n
