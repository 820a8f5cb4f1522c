/*
 * Finds places where bidirectional reordering makes text read wrongly on screen. The text is cut
 * into lines, FriBidi lays each one out, and the resulting map from logical index to visual
 * position is what the checks compare. One check looks for words holding left-to-right letters
 * whose characters are torn apart or reversed, the other for neighbouring words in the wrong order
 * around right-to-left text. Findings carry byte offsets into the whole text, which is why a
 * line's start offset travels along as base.
 */
#include "internal/testutil/core/bidi.h"

#include <fribidi.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tovra::testutil {
namespace {

struct Rune {
  std::uint32_t value;
  // Counted from the start of the whole text, so base must be subtracted before indexing into the
  // line.
  std::size_t begin;  // byte offset
  std::size_t size;   // bytes
};

// Decodes UTF-8; a byte that starts no valid sequence stands for itself.
std::vector<Rune> decode(std::string_view text, std::size_t base) {
  std::vector<Rune> runes;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the line falls back to one byte, which keeps the loop below
    // inside the text.
    if (i + n > text.size()) n = 1;
    // Strips the length bits from the lead byte. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29
    // gives 0xE9.
    std::uint32_t value = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    runes.push_back({value, base + i, n});
    i += n;
  }
  return runes;
}

// Decides where checkLine cuts. Digits and neutral punctuation fall to the default and stay in the
// run, so a name such as a-b/2 is checked as one word.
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

// Both lookups give 0 for anything that is not a bracket, and callers test for that before
// searching for the partner.
std::uint32_t opener(std::uint32_t closer) { return closer == ')' ? '(' : closer == ']' ? '[' : closer == '}' ? '{' : 0; }
std::uint32_t closer(std::uint32_t opener) { return opener == '(' ? ')' : opener == '[' ? ']' : opener == '{' ? '}' : 0; }

bool holds(const FriBidiChar* begin, const FriBidiChar* end, std::uint32_t c) { return std::find(begin, end, c) != end; }

// One line as the display lays it out.
struct Layout {
  // All four vectors have one entry per decoded character and share the logical index.
  std::vector<Rune> runes;
  std::vector<FriBidiChar> chars;
  std::vector<FriBidiCharType> types;
  std::vector<std::size_t> shownAt;  // logical index -> visual position
};

// Fills out and returns true, or returns false for an empty line or when FriBidi fails; callers
// then report nothing for that line.
bool layOut(std::string_view line, std::size_t base, LineDirection direction, Layout& out) {
  out.runes = decode(line, base);
  const std::vector<Rune>& runes = out.runes;
  const auto len = static_cast<FriBidiStrIndex>(runes.size());
  if (len == 0) return false;
  out.chars.resize(runes.size());
  for (std::size_t i = 0; i < runes.size(); ++i) out.chars[i] = runes[i].value;
  out.types.resize(runes.size());
  std::vector<FriBidiBracketType> brackets(runes.size());
  std::vector<FriBidiLevel> levels(runes.size());
  std::vector<FriBidiStrIndex> map(runes.size());
  fribidi_get_bidi_types(out.chars.data(), len, out.types.data());
  fribidi_get_bracket_types(out.chars.data(), len, out.types.data(), brackets.data());
  // FRIBIDI_PAR_ON takes the first strong letter outside isolates and falls
  // back to left to right.
  FriBidiParType paragraph = direction == LineDirection::RightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_ON;
  // Also replaces paragraph with the direction it resolved, which the reordering below needs.
  if (fribidi_get_par_embedding_levels_ex(out.types.data(), brackets.data(), len, &paragraph, levels.data()) == 0) {
    return false;
  }
  // FriBidi permutes the map it is given, so it has to start as the identity.
  for (FriBidiStrIndex i = 0; i < len; ++i) map[static_cast<std::size_t>(i)] = i;
  if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, out.types.data(), len, 0, paragraph, levels.data(), nullptr,
                           map.data()) == 0) {
    return false;
  }
  // map: visual position -> logical index; invert it.
  out.shownAt.resize(runes.size());
  // If map is {0, 3, 2, 1}, visual position 1 shows logical index 3, so shownAt[3] becomes 1.
  for (std::size_t v = 0; v < runes.size(); ++v) out.shownAt[static_cast<std::size_t>(map[v])] = v;
  return true;
}

// The characters of [begin, end) in the order the display shows them.
std::string shownText(std::string_view line, std::size_t base, const Layout& l, std::size_t begin, std::size_t end) {
  std::vector<std::size_t> order;
  for (std::size_t k = begin; k < end; ++k) order.push_back(k);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return l.shownAt[a] < l.shownAt[b]; });
  std::string out;
  for (std::size_t k : order) out += line.substr(l.runes[k].begin - base, l.runes[k].size);
  return out;
}

void checkLine(std::string_view line, std::size_t base, LineDirection direction, std::vector<BidiSpan>& found) {
  Layout l;
  if (!layOut(line, base, direction, l)) return;
  const std::vector<Rune>& runes = l.runes;
  const std::vector<FriBidiChar>& chars = l.chars;
  const std::vector<FriBidiCharType>& types = l.types;
  const std::vector<std::size_t>& shownAt = l.shownAt;

  for (std::size_t i = 0; i < runes.size();) {
    if (separates(types[i])) {
      ++i;
      continue;
    }
    std::size_t begin = i, end = i;
    while (end < runes.size() && !separates(types[end])) ++end;
    // Set before trimming, so the scan resumes after the whole run and not inside the trimmed
    // punctuation.
    i = end;
    // What belongs to the sentence rather than to the word.
    for (bool trimmed = true; trimmed && begin < end;) {
      trimmed = false;
      // Recomputed on each pass because a bracket counts as paired only within what is left.
      // "f(x)." loses the full stop but keeps ")", whose "(" is still inside; "see)," loses both
      // the comma and the bracket.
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
    // Runs of digits or symbols alone are skipped. So is a run trimmed to nothing, which keeps
    // runes[end - 1] below valid.
    if (!leftToRight) continue;
    bool inOrder = true;
    // In order means that each character sits one position right of the one before. "C++" at
    // positions 7, 6, 5 fails at once and is shown as "++C".
    for (std::size_t k = begin + 1; k < end; ++k) inOrder = inOrder && shownAt[k] == shownAt[k - 1] + 1;
    if (inOrder) continue;

    BidiSpan span;
    span.begin = runes[begin].begin;
    const std::size_t bytes = runes[end - 1].begin + runes[end - 1].size - span.begin;
    span.word = std::string(line.substr(span.begin - base, bytes));
    span.shown = shownText(line, base, l, begin, end);
    found.push_back(std::move(span));
  }
}

bool rightToLeft(FriBidiCharType type) { return type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL; }

// Letters and digits fix where a word sits; punctuation may land on either side of it and is left
// out of the extent.
bool ordered(FriBidiCharType type) {
  return rightToLeft(type) || type == FRIBIDI_TYPE_LTR || type == FRIBIDI_TYPE_EN || type == FRIBIDI_TYPE_AN;
}

// Splits the line into words at white space, records how far each reaches on screen, then compares
// each word with its successor. Where either has a right-to-left letter, the second must lie
// wholly to the left of the first.
void checkSentences(std::string_view line, std::size_t base, LineDirection direction, std::vector<BidiSpan>& found) {
  Layout l;
  if (!layOut(line, base, direction, l)) return;
  struct Word {
    std::size_t begin, end;
    bool arabic = false, any = false;
    bool sameCell = false;  // one space from the word before: wider gaps part table cells
    // The starting values are reversed extremes, so the first letter or digit sets both ends.
    std::size_t left = std::numeric_limits<std::size_t>::max(), right = 0;  // visual extent of its letters and digits
  };
  std::vector<Word> words;
  std::size_t gap = 0;
  for (std::size_t i = 0; i < l.runes.size();) {
    if (l.types[i] == FRIBIDI_TYPE_WS || l.types[i] == FRIBIDI_TYPE_SS) {
      ++gap;
      ++i;
      continue;
    }
    Word w{i, i};
    // The first word of an unindented line has a gap of 0 and is never joined to anything.
    w.sameCell = gap == 1;
    gap = 0;
    while (w.end < l.runes.size() && l.types[w.end] != FRIBIDI_TYPE_WS && l.types[w.end] != FRIBIDI_TYPE_SS) {
      const FriBidiCharType type = l.types[w.end];
      if (ordered(type)) {
        w.any = true;
        w.arabic = w.arabic || rightToLeft(type);
        w.left = std::min(w.left, l.shownAt[w.end]);
        w.right = std::max(w.right, l.shownAt[w.end]);
      }
      ++w.end;
    }
    i = w.end;
    // A word of punctuation alone is dropped, so its neighbours are compared with each other; the
    // reported span still covers it.
    if (w.any) words.push_back(w);
  }
  for (std::size_t k = 1; k < words.size(); ++k) {
    const Word &first = words[k - 1], &second = words[k];
    // With the first word at 10 to 14, a second at 5 to 8 passes because 8 < 10, while one at 16
    // to 19 is reported, as is one that overlaps. Pairs without right-to-left letters are left to
    // the other check.
    if (!second.sameCell || !(first.arabic || second.arabic) || second.right < first.left) continue;
    BidiSpan span;
    span.begin = l.runes[first.begin].begin;
    const Rune& last = l.runes[second.end - 1];
    span.word = std::string(line.substr(span.begin - base, last.begin + last.size - span.begin));
    span.shown = shownText(line, base, l, first.begin, second.end);
    found.push_back(std::move(span));
  }
}

using LineCheck = void (*)(std::string_view, std::size_t, LineDirection, std::vector<BidiSpan>&);

std::vector<BidiSpan> eachLine(std::string_view text, LineDirection direction, LineCheck check) {
  std::vector<BidiSpan> found;
  // For "ab\ncd" the starts are 0 and 3, then 6 exceeds the size 5 and ends the loop. Empty lines
  // are passed on too, and layOut turns them away.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) stop = text.size();
    check(text.substr(start, stop - start), start, direction, found);
    start = stop + 1;
  }
  return found;
}

}  // namespace

std::vector<BidiSpan> MisorderedWords(std::string_view text, LineDirection direction) {
  return eachLine(text, direction, checkLine);
}

std::vector<BidiSpan> MisorderedSentences(std::string_view text, LineDirection direction) {
  return eachLine(text, direction, checkSentences);
}

// Walks the characters in visual order but stores each column under the logical index, so callers
// can look up a character by its place in the line. The result is empty when the line cannot be
// laid out.
std::vector<std::size_t> ScreenColumns(std::string_view line, LineDirection direction) {
  Layout l;
  if (!layOut(line, 0, direction, l)) return {};
  std::vector<std::size_t> logical(l.runes.size());  // visual position -> logical index
  for (std::size_t k = 0; k < l.runes.size(); ++k) logical[l.shownAt[k]] = k;
  std::vector<std::size_t> columns(l.runes.size());
  std::size_t column = 0;
  for (std::size_t k : logical) {
    std::uint32_t c = l.runes[k].value;
    columns[k] = column;
    // These take no column: the next character shown gets the same number, so three characters
    // with one of these in the middle get 0, 1, 1.
    bool mark = (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F;
    if (!mark) ++column;
  }
  return columns;
}

std::string Describe(const std::vector<BidiSpan>& spans) {
  std::string out;
  for (const auto& span : spans) out += span.word + " -> " + span.shown + "\n";
  return out;
}

}  // namespace tovra::testutil
