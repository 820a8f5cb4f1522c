/*
 * Looks up interface texts by key and fills in their arguments. T() does a binary search over a
 * sorted index of the catalog, Count() scans the counted rows, and Say() takes its template from
 * T(). An unknown key comes back as the text itself.
 */
#include "internal/ui/catalog.h"

#include <algorithm>
#include <vector>

#include "internal/format/safe.h"

namespace tovra::ui {
namespace {

// Rows sorted by key, built on first use so that start-up pays nothing.
const std::vector<const CatalogRow*>& index() {
  static const std::vector<const CatalogRow*> sorted = [] {
    std::vector<const CatalogRow*> rows;
    for (const auto& row : CatalogRows()) rows.push_back(&row);
    std::sort(rows.begin(), rows.end(), [](const CatalogRow* a, const CatalogRow* b) { return a->key < b->key; });
    return rows;
  }();
  return sorted;
}

}  // namespace

// For an unknown key the result is a view of the caller's own key, so it is valid only as long as
// that is.
std::string_view T(std::string_view lang, std::string_view key) {
  const auto& rows = index();
  auto it = std::lower_bound(rows.begin(), rows.end(), key,
                             [](const CatalogRow* row, std::string_view k) { return row->key < k; });
  if (it == rows.end() || (*it)->key != key) return key;
  return lang == "ar" ? (*it)->ar : (*it)->en;
}

std::string Count(std::string_view lang, std::string_view key, std::uint64_t n) {
  for (const auto& row : CountedRows()) {
    // Like T, only exactly "ar" picks Arabic.
    if (row.key == key) return i18n::CountText(lang == "ar" ? "ar" : "en", n, row.text);
  }
  return std::string(key);
}

std::string Say(std::string_view lang, std::string_view key, std::initializer_list<Arg> args) {
  std::string text(ui::T(lang, key));
  std::size_t from = 0;
  for (const Arg& given : args) {
    std::string arg;
    switch (given.form()) {
      case Arg::Form::Own:
      case Arg::Form::OwnSaid: arg = given.text(); break;
      case Arg::Form::Lines: arg = format::SafeText(given.text(), format::Keep::TabsAndNewlines); break;
      default: arg = format::SafeText(given.text());
    }
    std::size_t at = from;
    // Skips any % not followed by s or d: in "100% of %s" the search passes the first and stops at
    // the second.
    while ((at = text.find('%', at)) != std::string::npos && at + 1 < text.size() && text[at + 1] != 's' &&
           text[at + 1] != 'd') {
      ++at;
    }
    if (at == std::string::npos || at + 1 >= text.size()) break;
    text.replace(at, 2, arg);
    // Resuming after the inserted text keeps a "%s" inside an argument from being filled by the
    // next one.
    from = at + arg.size();
  }
  return text;
}

}  // namespace tovra::ui
