// The command-line message catalog: every text a person reads, in English and Arabic.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "pkg/i18n/plural.h"

namespace tovra::ui {

struct CatalogRow {
  std::string_view key;
  std::string_view en;
  std::string_view ar;
};

// All rows, keys unique. Built into the program; constant.
std::span<const CatalogRow> CatalogRows();

// Phrases that count something ("9 errors"), in the forms each language
// needs; keys unique and apart from the rows' keys.
struct CountedRow {
  std::string_view key;
  i18n::CountedText text;
};

std::span<const CountedRow> CountedRows();

// The phrase of key for n in lang ("ar" picks Arabic, anything else English);
// the key itself when the catalog has no such phrase.
std::string Count(std::string_view lang, std::string_view key, std::uint64_t n);

// The text of key in lang ("ar" picks Arabic, anything else English);
// the key itself when the catalog has no such key.
std::string_view T(std::string_view lang, std::string_view key);

// The text of key in lang with its %s and %d filled by args in order; a
// placeholder without an argument stays as written.
std::string Say(std::string_view lang, std::string_view key, std::initializer_list<std::string_view> args = {});

}  // namespace tovra::ui
