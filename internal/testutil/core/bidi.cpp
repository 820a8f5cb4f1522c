#include "internal/testutil/core/bidi.h"

#include <fribidi.h>

#include <algorithm>
#include <cstdint>

namespace tovra::testutil {
namespace {

struct Rune {
  std::uint32_t value;
  std::size_t begin;  // byte offset
  std::size_t size;   // bytes
};

// Decodes UTF-8; a byte that starts no valid sequence stands for itself.
std::vector<Rune> decode(std::string_view text, std::size_t base) {
  std::vector<Rune> runes;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > text.size()) n = 1;
    std::uint32_t value = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    runes.push_back({value, base + i, n});
    i += n;
  }
  return runes;
}

bool separates(FriBidiCharType type) {
  switch (type) {
    case FRIBIDI_TYPE_WS:
    case FRIBIDI_TYPE_BS:
    case FRIBIDI_TYPE_SS:
    case FRIBIDI_TYPE_RTL:
    case FRIBIDI_TYPE_AL:
    case FRIBIDI_TYPE_AN:
    case FRIBIDI_TYPE_NSM:
    case FRIBIDI_TYPE_BN:
    case FRIBIDI_TYPE_LRE:
    case FRIBIDI_TYPE_RLE:
    case FRIBIDI_TYPE_LRO:
    case FRIBIDI_TYPE_RLO:
    case FRIBIDI_TYPE_PDF:
    case FRIBIDI_TYPE_LRI:
    case FRIBIDI_TYPE_RLI:
    case FRIBIDI_TYPE_FSI:
    case FRIBIDI_TYPE_PDI:
      return true;
    default:
      return false;
  }
}

bool endsSentence(std::uint32_t c) {
  return c == '.' || c == ',' || c == ':' || c == ';' || c == '!' || c == '?' || c == 0x060C || c == 0x061B ||
         c == 0x061F;
}

bool isQuote(std::uint32_t c) { return c == '"' || c == '\'' || c == 0x201C || c == 0x201D || c == 0xAB || c == 0xBB; }

std::uint32_t opener(std::uint32_t closer) { return closer == ')' ? '(' : closer == ']' ? '[' : closer == '}' ? '{' : 0; }
std::uint32_t closer(std::uint32_t opener) { return opener == '(' ? ')' : opener == '[' ? ']' : opener == '{' ? '}' : 0; }

bool holds(const FriBidiChar* begin, const FriBidiChar* end, std::uint32_t c) { return std::find(begin, end, c) != end; }

void checkLine(std::string_view line, std::size_t base, std::vector<BidiSpan>& found) {
  const std::vector<Rune> runes = decode(line, base);
  const auto len = static_cast<FriBidiStrIndex>(runes.size());
  if (len == 0) return;
  std::vector<FriBidiChar> chars(runes.size());
  for (std::size_t i = 0; i < runes.size(); ++i) chars[i] = runes[i].value;
  std::vector<FriBidiCharType> types(runes.size());
  std::vector<FriBidiBracketType> brackets(runes.size());
  std::vector<FriBidiLevel> levels(runes.size());
  std::vector<FriBidiStrIndex> map(runes.size());
  fribidi_get_bidi_types(chars.data(), len, types.data());
  fribidi_get_bracket_types(chars.data(), len, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_RTL;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &direction, levels.data()) == 0) return;
  for (FriBidiStrIndex i = 0; i < len; ++i) map[static_cast<std::size_t>(i)] = i;
  if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), len, 0, direction, levels.data(), nullptr,
                           map.data()) == 0) {
    return;
  }
  // map: visual position -> logical index; invert it.
  std::vector<std::size_t> shownAt(runes.size());
  for (std::size_t v = 0; v < runes.size(); ++v) shownAt[static_cast<std::size_t>(map[v])] = v;

  for (std::size_t i = 0; i < runes.size();) {
    if (separates(types[i])) {
      ++i;
      continue;
    }
    std::size_t begin = i, end = i;
    while (end < runes.size() && !separates(types[end])) ++end;
    i = end;
    // What belongs to the sentence rather than to the word.
    for (bool trimmed = true; trimmed && begin < end;) {
      trimmed = false;
      const FriBidiChar* first = chars.data() + begin;
      const FriBidiChar* last = chars.data() + end;
      const std::uint32_t tail = chars[end - 1], head = chars[begin];
      if (endsSentence(tail) || isQuote(tail) || (opener(tail) != 0 && !holds(first, last, opener(tail)))) {
        --end;
        trimmed = true;
      } else if (isQuote(head) || (closer(head) != 0 && !holds(first, last, closer(head)))) {
        ++begin;
        trimmed = true;
      }
    }
    bool leftToRight = false;
    for (std::size_t k = begin; k < end; ++k) leftToRight = leftToRight || types[k] == FRIBIDI_TYPE_LTR;
    if (!leftToRight) continue;
    bool inOrder = true;
    for (std::size_t k = begin + 1; k < end; ++k) inOrder = inOrder && shownAt[k] == shownAt[k - 1] + 1;
    if (inOrder) continue;

    BidiSpan span;
    span.begin = runes[begin].begin;
    const std::size_t bytes = runes[end - 1].begin + runes[end - 1].size - span.begin;
    span.word = std::string(line.substr(span.begin - base, bytes));
    std::vector<std::size_t> order;
    for (std::size_t k = begin; k < end; ++k) order.push_back(k);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return shownAt[a] < shownAt[b]; });
    for (std::size_t k : order) span.shown += line.substr(runes[k].begin - base, runes[k].size);
    found.push_back(std::move(span));
  }
}

}  // namespace

std::vector<BidiSpan> MisorderedWords(std::string_view text) {
  std::vector<BidiSpan> found;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) stop = text.size();
    checkLine(text.substr(start, stop - start), start, found);
    start = stop + 1;
  }
  return found;
}

std::string Describe(const std::vector<BidiSpan>& spans) {
  std::string out;
  for (const auto& span : spans) out += span.word + " -> " + span.shown + "\n";
  return out;
}

}  // namespace tovra::testutil
