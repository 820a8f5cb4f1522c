// The command-line message catalog: every text a person reads, in English and Arabic.
#pragma once

#include <span>
#include <string_view>

namespace tovra::ui {

struct CatalogRow {
  std::string_view key;
  std::string_view en;
  std::string_view ar;
};

// All rows, keys unique. Built into the program; constant.
std::span<const CatalogRow> CatalogRows();

// The text of key in lang ("ar" picks Arabic, anything else English);
// the key itself when the catalog has no such key.
std::string_view T(std::string_view lang, std::string_view key);

}  // namespace tovra::ui
