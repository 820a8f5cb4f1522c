/*
 * Checks the helpers that turn literals into values and values into text: quoting, unquoting,
 * number parsing, Sprintf verbs and UTF-8 classification. The quoting test takes its cases from a
 * vector file of hex-coded bytes, while the others keep theirs here as tables or direct calls. The
 * expected strings follow Go's syntax, down to the %! forms that Sprintf writes into the output
 * when a verb and its argument do not fit.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "internal/template/detail.h"
#include "internal/testutil/core/tables.h"

namespace tovra::tpl::detail {
namespace {

// Two digits make one byte, so "6162" gives "ab". Testing i + 1 against the size drops an odd last
// digit and keeps an empty string from wrapping the unsigned size. stoi throws on a pair such as
// "zz".
std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(Quote, PercentQMatchesTheVectors) {
  int n = 0;
  for (const auto& c : testutil::ReadVectors("quote.jsonl")) {
    SCOPED_TRACE(c.at("label").get<std::string>());
    // Hex on both sides lets control bytes and invalid UTF-8 reach Sprintf unchanged.
    const Value arg[] = {Value::String(fromHex(c.at("in_hex")))};
    std::string out;
    Sprintf(out, "%q", arg);
    EXPECT_EQ(out, fromHex(c.at("out_hex")));
    ++n;
  }
  // An empty vector file would otherwise pass without checking anything.
  EXPECT_GT(n, 0);
}

TEST(Unquote, Literals) {
  // nullopt means the literal must be refused, which differs from unquoting to an empty string.
  // Single quotes hold one character, so 'ab' fails; backquotes keep \n as two characters but drop
  // a raw carriage return.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"("a\tb")", "a\tb"},
      {R"("\x41\101\u00e9\U0001F600")", "AA\xC3\xA9\xF0\x9F\x98\x80"},
      {"\"\xff\"", "\xEF\xBF\xBD"},  // raw invalid bytes become U+FFFD
      {R"("\xff")", "\xff"},         // an escaped byte stays a byte
      {"`a\\n\r`", "a\\n"},
      {R"("\q")", std::nullopt},
      {R"("\ud800")", std::nullopt},
      {R"("\'")", std::nullopt},
      {"'a'", "a"},
      {"'ab'", std::nullopt},
      {"\"a", std::nullopt},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(Unquote(in), want);
  }
}

TEST(Numbers, GoSyntax) {
  uint64_t u;
  int64_t i;
  double f;
  // The prefix picks the base: 0x2A is 2*16+10 and octal 052 is 5*8+2, both 42. That is also why
  // "08" is a syntax error.
  EXPECT_EQ(ParseUint("0x_2A", u), NumStatus::kOk);
  EXPECT_EQ(u, 42u);
  EXPECT_EQ(ParseUint("052", u), NumStatus::kOk);
  EXPECT_EQ(u, 42u);
  EXPECT_EQ(ParseUint("08", u), NumStatus::kSyntax);
  EXPECT_EQ(ParseUint("1__0", u), NumStatus::kSyntax);
  // This is 2^64, one past the largest uint64_t.
  EXPECT_EQ(ParseUint("18446744073709551616", u), NumStatus::kRange);
  // The magnitude 2^63 fits only with the minus sign; without it the same digits are out of range.
  EXPECT_EQ(ParseInt("-9223372036854775808", i), NumStatus::kOk);
  EXPECT_EQ(i, INT64_MIN);
  EXPECT_EQ(ParseInt("9223372036854775808", i), NumStatus::kRange);
  // Hex 1.8 is 1.5, and p1 doubles it.
  EXPECT_EQ(ParseFloat("0x1.8p1", f), NumStatus::kOk);
  EXPECT_EQ(f, 3.0);
  EXPECT_EQ(ParseFloat("0x1.8", f), NumStatus::kSyntax);  // hex needs an exponent
  EXPECT_EQ(ParseFloat("1_000.5", f), NumStatus::kOk);
  EXPECT_EQ(f, 1000.5);
  // Overflow is a range error but underflow is not: 1e-400 rounds to zero, and 4e-320 survives as
  // a subnormal.
  EXPECT_EQ(ParseFloat("1e400", f), NumStatus::kRange);
  EXPECT_EQ(ParseFloat("1e-400", f), NumStatus::kOk);
  EXPECT_EQ(f, 0.0);
  EXPECT_EQ(ParseFloat("4e-320", f), NumStatus::kOk);
  EXPECT_GT(f, 0.0);
  EXPECT_EQ(ParseFloat("1e", f), NumStatus::kSyntax);
  EXPECT_EQ(ParseFloat(".", f), NumStatus::kSyntax);
}

TEST(Sprintf, VerbsAndFlags) {
  // Some rows pin down how flags interact. In %08.3d the precision turns 42 into 042 and the zero
  // flag gives way to spaces; %+.0d of zero prints nothing; %5.2s counts characters, not bytes; a
  // negative * width aligns left. After %[1]d a plain %d goes on with argument 2.
  const struct {
    std::string format;
    std::vector<Value> args;
    std::string want;
  } cases[] = {
      {"%g|%g|%g|%g", {Value::Float(100000), Value::Float(1234567), Value::Float(0), Value::Float(-0.0)},
       "100000|1.234567e+06|0|-0"},
      {"%.3g|%.10g|%#g|%#.3x", {Value::Float(1.5), Value::Float(123.456), Value::Float(1), Value::Float(1)},
       "1.5|123.456|1.00000|0x1.000p+00"},
      {"%e|%.2E|%8.3f|%-8.1f|", {Value::Float(0), Value::Float(1234.5), Value::Float(3.14159), Value::Float(2.25)},
       "0.000000e+00|1.23E+03|   3.142|2.2     |"},
      {"%b|%x", {Value::Float(1), Value::Float(-0.5)}, "4503599627370496p-52|-0x1p-01"},
      {"%v|%.1f", {Value::Complex(1, -2), Value::Complex(0, 1)}, "(1-2i)|(0.0+1.0i)"},
      {"%#x|%#o|%#b|%x|%X", {Value::Int(255), Value::Int(8), Value::Int(5), Value::Int(-255), Value::Uint(255)},
       "0xff|010|0b101|-ff|FF"},
      {"%08.3d|%+.0d|%-5d|", {Value::Int(-42), Value::Int(0), Value::Int(7)}, "    -042||7    |"},
      {"%U|%#U|%q|%+q", {Value::Int(0x1F600), Value::Int('A'), Value::Int('\n'), Value::Int(0xE9)},
       "U+1F600|U+0041 'A'|'\\n'|'\\u00e9'"},
      {"%5.2s|%-5q|% X", {Value::String("héllo"), Value::String("a"), Value::String("ab")}, "   hé|\"a\"  |61 62"},
      {"%5t|%v|%d", {Value::Bool(true), Value(), Value::Bool(false)}, " true|<nil>|%!d(bool=false)"},
      {"%*d|%.*f|%-*d|", {Value::Int(4), Value::Int(1), Value::Int(2), Value::Float(1), Value::Int(-3), Value::Int(2)},
       "   1|1.00|2  |"},
      {"%*d", {Value::String("x"), Value::Int(1)}, "%!(BADWIDTH)1"},
      {"%[2]d %[1]d %d", {Value::Int(1), Value::Int(2)}, "2 1 2"},
      {"%[0]d|%[x]d", {Value::Int(1)}, "%!d(BADINDEX)|%!d(BADINDEX)"},
      {"%!|%", {Value::Int(1)}, "%!!(int=1)|%!(NOVERB)"},
      {"%d", {Value::Int(1), Value(), Value::String("s")}, "1%!(EXTRA <nil>, string=s)"},
      {"%v", {Value::Uint(200, IntType::kUint8)}, "200"},
      {"%#v|%#v", {Value::Uint(200, IntType::kUint8), Value::Int(-1)}, "0xc8|-1"},
      {"%T %T %T", {Value::Int(1, IntType::kInt32), Value::Float(1), Value()}, "int32 float64 <nil>"},
      {"%é", {Value::Int(1)}, "%!é(int=1)"},
      // Precisions longer than any double's digits.
      {"%.70e|%.80g|%.64e", {Value::Float(1.5), Value::Float(0.1), Value::Float(5e-324)},
       "1.5000000000000000000000000000000000000000000000000000000000000000000000e+00|"
       "0.1000000000000000055511151231257827021181583404541015625|"
       "4.9406564584124654417656879286822137236505980261432476442558568250e-324"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::string out;
    Sprintf(out, c.format, c.args);
    EXPECT_EQ(out, c.want);
  }
}

TEST(Utf8, DecodeAndClasses) {
  EXPECT_EQ(DecodeOrReplace("\xED\xA0\x80", 0).size, 1);  // surrogate
  EXPECT_EQ(DecodeOrReplace("\xC0\x80", 0).size, 1);      // overlong
  // These bytes would encode 0x110000, just past the last code point U+10FFFF. A bad sequence uses
  // up one byte, so decoding can resume at the next.
  EXPECT_EQ(DecodeOrReplace("\xF4\x90\x80\x80", 0).size, 1);
  EXPECT_EQ(DecodeOrReplace("\xF4\x90\x80\x80", 0).rune, 0xFFFDu);
  EXPECT_EQ(DecodeOrReplace("\xE2\x82\xAC", 0).rune, 0x20ACu);
  EXPECT_TRUE(IsGraphicLetter(0xE9));
  EXPECT_TRUE(IsDecimalDigit(0x0663));  // Arabic-Indic three
  EXPECT_FALSE(format::IsPrintable(0xA0));
  EXPECT_TRUE(format::IsPrintable(' '));
  // Multi-byte spaces, here U+00A0 and U+3000, are trimmed at both ends; the inner space stays.
  EXPECT_EQ(format::TrimUnicodeSpace("\xC2\xA0 a b\t\xE3\x80\x80"), "a b");
}

}  // namespace
}  // namespace tovra::tpl::detail
