// Double-quoted display of arbitrary text, as messages show values with %q:
// the result is a valid double-quoted literal that reads back to the same bytes
// and shows anything invisible or ambiguous as an escape.
#pragma once

#include <string>
#include <string_view>

namespace tovra::format {

// True for code points of Unicode's letters, marks, numbers, punctuation and
// symbols, and for the ASCII space; false for other spaces, controls, format
// characters (bidi marks, isolates, zero-width joiners), private use,
// unassigned code points and anything outside the Unicode range.
bool IsPrintable(char32_t rune);

// s in double quotes. `"` and `\` get a backslash; printable code points stay
// as they are; BEL, BS, FF, LF, CR, TAB and VT become \a \b \f \n \r \t \v;
// other ASCII controls and DEL become \xHH; other code points that are not
// printable become \uHHHH or, above U+FFFF, \UHHHHHHHH; every byte that is not
// part of well-formed UTF-8 becomes \xHH. Hex digits are lower case.
std::string Quote(std::string_view s);

// Quote(s) appended to out; with ascii_only, every code point outside ASCII
// is escaped as well (\u00e9), so that the result is plain ASCII.
void AppendQuote(std::string& out, std::string_view s, bool ascii_only = false);

// r in single quotes, escaped as Quote escapes a code point except that `'`
// gets the backslash in place of `"`. A value that is not a scalar value (a
// surrogate, above U+10FFFF) shows as U+FFFD.
void AppendQuoteRune(std::string& out, char32_t r, bool ascii_only = false);

// Whether s reads back unchanged between backquotes: well-formed UTF-8 with no
// backquote, no byte order mark and no control character but tab.
bool CanBackquote(std::string_view s);

}  // namespace tovra::format
