// A check of how a right-to-left terminal shows a line: whether the
// left-to-right words inside it (options, paths, commands, names) keep their
// characters in order. "--force" after an Arabic word, without isolates around
// it, is shown as "force--"; "/home/dev/shop/tovra" as "home/dev/shop/tovra/".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::testutil {

// How a display chooses the direction of each line.
enum class LineDirection {
  // Every line right to left, as a terminal set to right-to-left shows them.
  RightToLeft,
  // From the line's first strong letter outside isolates, left to right when
  // it has none: how VTE and Konsole lay out each line.
  FirstStrong,
};

struct BidiSpan {
  std::size_t begin = 0;  // byte offset into the text
  std::string word;       // as written
  std::string shown;      // its characters in the order the display shows them
};

// The left-to-right words of text that a display with a right-to-left base
// direction shows out of order, by the Unicode bidirectional algorithm
// (GNU FriBidi). Each line of text is a paragraph of its own.
//
// A word is a run of characters between spaces, right-to-left letters and
// directional marks that holds at least one left-to-right letter; sentence
// punctuation at its end (".", ",", ":", "،" ...) and brackets or quotes it
// does not pair are the sentence's, not the word's. The neutrals a word
// holds ("--", "/", ".") are its own: a neutral at its edge that the display
// moves to the other side splits it.
std::vector<BidiSpan> MisorderedWords(std::string_view text,
                                      LineDirection direction = LineDirection::RightToLeft);

// The Arabic sentences of text that a display shows out of order: each pair
// of neighbouring words (runs between single spaces; a wider gap parts the
// cells of a table), either holding a right-to-left letter and both a letter
// or digit, where the second is not shown wholly to the left of the first. "اعرض مساعدة الأمر logs" in a
// line laid out left to right shows logs on the right, read before the verb.
// word is the pair as written, shown the pair as displayed.
std::vector<BidiSpan> MisorderedSentences(std::string_view text, LineDirection direction);

// Where the display shows each character of one line: for every character in
// the order written (UTF-8 decoded), the screen column it lands in, counting
// only what takes room (isolates and direction marks take none and get the
// column of what follows them on screen). Every character counts one column.
std::vector<std::size_t> ScreenColumns(std::string_view line, LineDirection direction);

// The offending spans, one "word -> shown" line each, for test messages.
std::string Describe(const std::vector<BidiSpan>& spans);

}  // namespace tovra::testutil
