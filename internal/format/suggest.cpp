/*
 * Measures how many byte edits lie between two words and picks known words by that number. Closest
 * lowers both sides before it compares, while Suggestions compares the bytes as they are and also
 * takes longer words that begin with the typed one.
 */
#include "internal/format/suggest.h"

#include <algorithm>

#include "internal/format/utf8.h"

namespace tovra::format {

std::size_t EditDistance(std::string_view a, std::string_view b, std::size_t limit) {
  // Each byte of difference in length costs at least one edit: "a" and "abcdef" differ by 5, so a
  // limit of 2 gives 3 at once.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // One row serves for the whole table, so diagonal saves the previous row's value at j - 1
    // before it is overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t best = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
      best = std::min(best, row[j]);
    }
    // Every later row is at least this row's least.
    if (best > limit) return limit + 1;
  }
  return std::min(row[b.size()], limit + 1);
}

std::string_view Closest(std::string_view typed, const std::vector<std::string_view>& known) {
  const std::string lower = ToLower(typed);
  std::string_view best;
  // Starting one past the limit makes EditDistance's "too far" answer lose, and the strict
  // comparison below keeps the earlier of two equal words.
  std::size_t bestDistance = kSuggestEdits + 1;
  for (std::string_view k : known) {
    std::size_t d = EditDistance(lower, ToLower(k), kSuggestEdits);
    if (d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  return best;
}

std::vector<std::string> Suggestions(std::string_view typed, const std::vector<std::string>& known) {
  std::vector<std::string> out;
  for (const std::string& word : known) {
    if (EditDistance(typed, word, kSuggestEdits) <= kSuggestEdits || (typed.size() >= 2 && word.starts_with(typed))) {
      out.push_back(word);
    }
  }
  return out;
}

}  // namespace tovra::format
