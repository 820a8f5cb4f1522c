// print, println and printf over template values, with the verbs, flags,
// widths, precisions, argument indexes and %!verb(type=value) complaints of
// the language's formatter.
#include <cstring>

#include "internal/template/detail.h"

namespace tovra::tpl::detail {

namespace {

constexpr char kLowerDigits[] = "0123456789abcdefx";
constexpr char kUpperDigits[] = "0123456789ABCDEFX";
constexpr int kMaxWidth = 1000000;  // larger widths and precisions are refused

// Formats operands by appending straight to the caller's string. The Do methods walk the operands
// and PrintArg picks a formatter by kind. The formatters take flags, width and precision from the
// shared fields rather than from parameters, so a method that changes a flag for its own use has
// to put it back: the next element of the same list or map is printed with the same fields.
class Printer {
 public:
  Printer(std::string& buf, size_t limit) : buf_(buf), start_(buf.size()), limit_(limit) {}

  // Whether the text written so far went past the limit (and printing stopped).
  bool overflowed() const { return buf_.size() - start_ > limit_; }

  void DoPrint(std::span<const Value> args);
  void DoPrintln(std::span<const Value> args);
  void DoPrintf(std::string_view format, std::span<const Value> args);
  void PrintArg(const Value& arg, char32_t verb);

 private:
  // Runs at each % so that nothing carries over from the verb before. reordered_ and good_arg_num_
  // are left out because DoPrintf resets them on its own schedule, once per call and once per
  // round of its loop.
  void clearFlags() {
    plus_ = minus_ = sharp_ = space_ = zero_ = plus_v_ = sharp_v_ = false;
    wid_ = prec_ = 0;
    wid_present_ = prec_present_ = false;
  }

  void writePadding(int n) {
    // A text wider than the field gives a negative n, which the cast below would turn into a huge
    // count.
    if (n <= 0) return;
    // The zero flag alone picks the fill, so formatters whose zeros would land in the wrong place,
    // such as before a sign or "U+", clear zero_ around their call to pad.
    buf_.append(static_cast<size_t>(n), zero_ ? '0' : ' ');
  }

  void pad(std::string_view s) {
    if (!wid_present_ || wid_ == 0) {
      buf_ += s;
      return;
    }
    // Width counts runes, not bytes: a two-byte letter in a field of 5 gets 4 fill characters.
    int width = wid_ - static_cast<int>(format::CountRunes(s));
    if (!minus_) {
      writePadding(width);
      buf_ += s;
    } else {
      buf_ += s;
      writePadding(width);
    }
  }

  // Precision on text is a maximum number of runes. The count drops before each rune and the cut
  // falls where it goes below zero, so precision 2 on a five-rune string keeps the first two runes
  // whole, however many bytes they take. The result is a view into s, not a copy.
  std::string_view truncate(std::string_view s) const {
    if (prec_present_) {
      int n = prec_;
      size_t i = 0;
      while (i < s.size()) {
        --n;
        if (n < 0) return s.substr(0, i);
        i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : static_cast<size_t>(format::DecodeRune(s, i).size);
      }
    }
    return s;
  }

  void badVerb(char32_t verb, const Value* arg);
  void fmtBool(bool v, char32_t verb, const Value& arg);
  void fmtInteger(uint64_t u, bool is_signed, char32_t verb, const Value& arg);
  void fmtIntegerBase(uint64_t u, int base, bool is_signed, char32_t verb, const char* digits);
  void fmtUnicode(uint64_t u);
  void fmtC(uint64_t c);
  void fmtQc(uint64_t c);
  void fmtFloat(double v, char32_t verb, const Value& arg);
  void fmtFloatVerb(double v, char verb, int prec);
  void fmtComplex(double re, double im, char32_t verb, const Value& arg);
  void fmtString(std::string_view v, char32_t verb, const Value& arg);
  void fmtSx(std::string_view s, const char* digits);
  void fmtQ(std::string_view s);
  void printContainer(const Value& v, char32_t verb);
  void printElement(const Value& v, char32_t verb);

  std::string& buf_;
  size_t start_;
  size_t limit_;
  bool plus_ = false, minus_ = false, sharp_ = false, space_ = false, zero_ = false;
  bool plus_v_ = false, sharp_v_ = false;
  int wid_ = 0, prec_ = 0;
  bool wid_present_ = false, prec_present_ = false;
  bool reordered_ = false, good_arg_num_ = true;
};

// Writes the complaint in place of the value, for example %!t(type=7) for a number printed with t.
// A null arg stands for a nil operand.
void Printer::badVerb(char32_t verb, const Value* arg) {
  buf_ += "%!";
  format::AppendRune(buf_, verb);
  buf_ += '(';
  if (arg != nullptr && !arg->is_nil()) {
    buf_ += arg->TypeName();
    buf_ += '=';
    // This cannot come back here without end, since each kind accepts v. The flags stay in force,
    // so a width given with the bad verb still pads the value inside the parentheses.
    PrintArg(*arg, 'v');
  } else {
    buf_ += "<nil>";
  }
  buf_ += ')';
}

void Printer::fmtBool(bool v, char32_t verb, const Value& arg) {
  if (verb == 't' || verb == 'v') {
    pad(v ? "true" : "false");
  } else {
    badVerb(verb, &arg);
  }
}

// Builds the number from its last digit to its sign, because digits come out lowest first and the
// zeros, base prefix and sign each go in front of what is there. The caller passes signed values
// as their 64-bit pattern, and is_signed says how to read it.
void Printer::fmtIntegerBase(uint64_t u, int base, bool is_signed, char32_t verb, const char* digits) {
  bool negative = is_signed && static_cast<int64_t>(u) < 0;
  // Unsigned negation gives the right magnitude even for the lowest int64, whose positive value
  // does not fit in int64.
  if (negative) u = 0 - u;
  int prec = 0;
  if (prec_present_) {
    prec = prec_;
    // An explicit precision of 0 prints the value 0 as no digits at all, leaving only the field
    // width in spaces.
    if (prec == 0 && u == 0) {
      bool old_zero = zero_;
      zero_ = false;
      writePadding(wid_);
      zero_ = old_zero;
      return;
    }
  } else if (zero_ && wid_present_) {
    // Zero padding is done as a minimum digit count so that the zeros fall between sign and
    // digits. With %06d and -42, prec becomes 5, the digits become 00042 and the sign makes
    // -00042. An explicit precision takes the other branch and turns zero padding off.
    prec = wid_;
    if (negative || plus_ || space_) --prec;
  }
  // Right to left into a scratch buffer.
  std::string tmp(static_cast<size_t>(70 + std::max(prec, 0)), '\0');
  // The 70 spare bytes cover the longest case, 64 binary digits with a two-character prefix and a
  // sign. i is the index of the first character written so far.
  size_t i = tmp.size();
  while (u >= static_cast<uint64_t>(base)) {
    tmp[--i] = digits[u % static_cast<uint64_t>(base)];
    u /= static_cast<uint64_t>(base);
  }
  tmp[--i] = digits[u];
  while (i > 0 && prec > static_cast<int>(tmp.size() - i)) tmp[--i] = '0';
  if (sharp_) {
    if (base == 2) {
      tmp[--i] = 'b';
      tmp[--i] = '0';
    } else if (base == 8) {
      // Octal needs just one leading zero, so none is added when the precision or the value 0
      // already supplied it.
      if (tmp[i] != '0') tmp[--i] = '0';
    } else if (base == 16) {
      // Entry 16 of the digit table is the x or X that matches the case of the digits.
      tmp[--i] = digits[16];
      tmp[--i] = '0';
    }
  }
  if (verb == 'O') {
    tmp[--i] = 'o';
    tmp[--i] = '0';
  }
  if (negative) {
    tmp[--i] = '-';
  } else if (plus_) {
    tmp[--i] = '+';
  } else if (space_) {
    tmp[--i] = ' ';
  }
  // Any zeros wanted are already among the digits, so what remains of the width must be filled
  // with spaces.
  bool old_zero = zero_;
  zero_ = false;
  pad(std::string_view(tmp).substr(i));
  zero_ = old_zero;
}

// Prints U+ and at least four hex digits, so 65 gives U+0041. A larger precision raises the
// minimum, a smaller one is ignored. With the sharp flag a printable rune follows in quotes:
// U+0041 'A'.
void Printer::fmtUnicode(uint64_t u) {
  int prec = 4;
  if (prec_present_ && prec_ > 4) prec = prec_;
  std::string s = "U+";
  char hex[20];
  int n = 0;
  uint64_t x = u;
  do {
    // Digits are collected lowest first and copied out backwards below; 64 bits need at most 16 of
    // the 20 places.
    hex[n++] = kUpperDigits[x & 0xF];
    x >>= 4;
  } while (x != 0);
  for (int i = n; i < prec; ++i) s += '0';
  while (n > 0) s += hex[--n];
  if (sharp_ && u <= format::kMaxRune && format::IsPrintable(static_cast<char32_t>(u))) {
    s += " '";
    format::AppendRune(s, static_cast<char32_t>(u));
    s += '\'';
  }
  bool old_zero = zero_;
  zero_ = false;
  pad(s);
  zero_ = old_zero;
}

void Printer::fmtC(uint64_t c) {
  // Values past the last code point become the replacement rune. Negative operands take this path
  // too, because they arrive as very large unsigned numbers. The test has to come before the cast,
  // which would drop the high bits.
  char32_t r = c > format::kMaxRune ? format::kReplacementRune : static_cast<char32_t>(c);
  std::string s;
  format::AppendRune(s, r);
  pad(s);
}

void Printer::fmtQc(uint64_t c) {
  char32_t r = c > format::kMaxRune ? format::kReplacementRune : static_cast<char32_t>(c);
  std::string s;
  format::AppendQuoteRune(s, r, plus_);
  pad(s);
}

void Printer::fmtInteger(uint64_t u, bool is_signed, char32_t verb, const Value& arg) {
  switch (verb) {
    case 'v':
      // Under %#v unsigned values are shown in hex with a prefix, so 255 gives 0xff, while signed
      // ones stay decimal. DoPrintf has moved the sharp flag into sharp_v_ by now, so it is
      // switched on here for this one call to get the prefix.
      if (sharp_v_ && !is_signed) {
        bool old_sharp = sharp_;
        sharp_ = true;
        fmtIntegerBase(u, 16, false, 'v', kLowerDigits);
        sharp_ = old_sharp;
      } else {
        fmtIntegerBase(u, 10, is_signed, verb, kLowerDigits);
      }
      return;
    case 'd':
      fmtIntegerBase(u, 10, is_signed, verb, kLowerDigits);
      return;
    case 'b':
      fmtIntegerBase(u, 2, is_signed, verb, kLowerDigits);
      return;
    case 'o':
    case 'O':
      fmtIntegerBase(u, 8, is_signed, verb, kLowerDigits);
      return;
    case 'x':
      fmtIntegerBase(u, 16, is_signed, verb, kLowerDigits);
      return;
    case 'X':
      fmtIntegerBase(u, 16, is_signed, verb, kUpperDigits);
      return;
    case 'c':
      fmtC(u);
      return;
    case 'q':
      fmtQc(u);
      return;
    case 'U':
      fmtUnicode(u);
      return;
    default:
      badVerb(verb, &arg);
  }
}

// Keeps a sign in num[0] until the end, so the steps between can treat the text after it alike for
// all values. The prec passed in is the verb's default, with -1 for none, and an explicit
// precision replaces it.
void Printer::fmtFloatVerb(double v, char verb, int prec) {
  if (prec_present_) prec = prec_;
  std::string num = "+";
  AppendFloat(num, v, verb, prec);
  // When the converted text brings its own sign, the placeholder plus goes, leaving exactly one
  // sign.
  if (num[1] == '-' || num[1] == '+') num.erase(0, 1);
  if (space_ && num[0] == '+' && !plus_) num[0] = ' ';
  // Infinities and NaN are padded with spaces, as zeros in front of them would make no sense. NaN
  // loses the placeholder sign unless a plus or space was asked for; an infinity keeps its sign
  // even without the flag.
  if (num[1] == 'I' || num[1] == 'N') {
    bool old_zero = zero_;
    zero_ = false;
    if (num[1] == 'N' && !space_ && !plus_) num.erase(0, 1);
    pad(num);
    zero_ = old_zero;
    return;
  }
  // The sharp flag forces a decimal point and, for the g-like verbs, keeps trailing zeros. digits
  // counts the significant digits still owed: 1.5 under %#g starts at 6, uses two and gains four
  // zeros, giving 1.50000.
  if (sharp_ && verb != 'b') {
    int digits = 0;
    if (verb == 'v' || verb == 'g' || verb == 'G' || verb == 'x') {
      digits = prec;
      if (digits == -1) digits = 6;
    }
    std::string tail;
    bool has_point = false;
    bool saw_nonzero = false;
    for (size_t i = 1; i < num.size(); ++i) {
      char c = num[i];
      if (c == '.') {
        // The exponent is set aside in tail so that the point and zeros go in before it. For the
        // hex verbs e is an ordinary digit, so only p marks the exponent there.
        has_point = true;
      } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
        tail = num.substr(i);
        num.resize(i);
        break;
      } else {
        if (c != '0') saw_nonzero = true;
        if (saw_nonzero) --digits;
      }
    }
    if (!has_point) {
      // A plain 0 has no nonzero digit to start the count, so its single digit is taken off here:
      // 0 under %#g gives 0.00000.
      if (num.size() == 2 && num[1] == '0') --digits;
      num += '.';
    }
    while (digits > 0) {
      num += '0';
      --digits;
    }
    num += tail;
  }
  if (plus_ || num[0] != '+') {
    // With zero padding the sign must come before the zeros, so it is written first: %+08.2f of
    // 3.14159 gives +0003.14. Calling pad would put the zeros in front of the sign.
    if (zero_ && wid_present_ && wid_ > static_cast<int>(num.size())) {
      buf_ += num[0];
      writePadding(wid_ - static_cast<int>(num.size()));
      buf_.append(num, 1);
      return;
    }
    pad(num);
    return;
  }
  // Here num[0] is a plus nobody asked for, so it is dropped and the width applies to the rest.
  pad(std::string_view(num).substr(1));
}

void Printer::fmtFloat(double v, char32_t verb, const Value& arg) {
  switch (verb) {
    case 'v':
      fmtFloatVerb(v, 'g', -1);
      return;
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X':
      fmtFloatVerb(v, sharp_v_ ? 'g' : static_cast<char>(verb), -1);
      return;
    case 'f':
    case 'e':
    case 'E':
    case 'F':
      fmtFloatVerb(v, static_cast<char>(verb == 'F' ? 'f' : verb), 6);
      return;
    default:
      badVerb(verb, &arg);
  }
}

// Each part goes through fmtFloat by itself, so width and precision apply to the real and
// imaginary parts separately and the parentheses lie outside both.
void Printer::fmtComplex(double re, double im, char32_t verb, const Value& arg) {
  switch (verb) {
    case 'v':
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X':
    case 'f':
    case 'F':
    case 'e':
    case 'E': {
      bool old_plus = plus_;
      buf_ += '(';
      fmtFloat(re, verb, arg);
      // The forced plus is what joins the parts, as in (1+2i).
      plus_ = true;
      fmtFloat(im, verb, arg);
      buf_ += "i)";
      plus_ = old_plus;
      return;
    }
    default:
      badVerb(verb, &arg);
  }
}

// Writes the bytes of a string in hex straight to the buffer, so the full width is worked out
// first to place the padding. Precision counts source bytes here, not runes as in truncate.
void Printer::fmtSx(std::string_view s, const char* digits) {
  size_t length = s.size();
  if (prec_present_ && prec_ < static_cast<int>(length)) length = static_cast<size_t>(prec_);
  int width = static_cast<int>(2 * length);
  if (width > 0) {
    if (space_) {
      // With both space and sharp every byte gets its own 0x: three bytes take 3*4 characters and
      // 2 spaces, 14 in all. With sharp alone there is one prefix for the whole string.
      if (sharp_) width *= 2;
      width += static_cast<int>(length) - 1;
    } else if (sharp_) {
      width += 2;
    }
  } else {
    if (wid_present_) writePadding(wid_);
    return;
  }
  if (wid_present_ && wid_ > width && !minus_) writePadding(wid_ - width);
  if (sharp_) {
    buf_ += '0';
    buf_ += digits[16];
  }
  for (size_t i = 0; i < length; ++i) {
    if (space_ && i > 0) {
      buf_ += ' ';
      if (sharp_) {
        buf_ += '0';
        buf_ += digits[16];
      }
    }
    auto c = static_cast<unsigned char>(s[i]);
    buf_ += digits[c >> 4];
    buf_ += digits[c & 0xF];
  }
  if (wid_present_ && wid_ > width && minus_) writePadding(wid_ - width);
}

void Printer::fmtQ(std::string_view s) {
  // Cutting before quoting makes the precision count runes of the source, so quotes and escapes do
  // not use it up and the closing quote is not lost.
  s = truncate(s);
  if (sharp_ && format::CanBackquote(s)) {
    std::string q = "`";
    q += s;
    q += '`';
    pad(q);
    return;
  }
  std::string q;
  format::AppendQuote(q, s, plus_);
  pad(q);
}

void Printer::fmtString(std::string_view v, char32_t verb, const Value& arg) {
  switch (verb) {
    case 'v':
      if (sharp_v_) {
        fmtQ(v);
      } else {
        pad(truncate(v));
      }
      return;
    case 's':
      pad(truncate(v));
      return;
    case 'x':
      fmtSx(v, kLowerDigits);
      return;
    case 'X':
      fmtSx(v, kUpperDigits);
      return;
    case 'q':
      fmtQ(v);
      return;
    default:
      badVerb(verb, &arg);
  }
}

void Printer::printElement(const Value& v, char32_t verb) {
  // A nil inside a list or map prints as <nil> for any verb, while PrintArg would write a
  // complaint for verbs other than v and T.
  if (v.is_nil()) {
    pad("<nil>");
    return;
  }
  PrintArg(v, verb);
}

// Brackets and separators are written bare and the verb and flags go to each element, so a list of
// 1 and 2 under %03d gives [001 002]. Map keys get the verb as well, so a number verb complains
// about each string key.
void Printer::printContainer(const Value& v, char32_t verb) {
  if (v.kind() == Kind::kMap) {
    buf_ += "map[";
    bool first = true;
    for (const auto& [key, value] : v.AsMap()) {
      if (!first) buf_ += ' ';
      first = false;
      Value k = Value::StringView(key);
      PrintArg(k, verb);
      buf_ += ':';
      printElement(value, verb);
    }
    buf_ += ']';
    return;
  }
  buf_ += '[';
  bool first = true;
  for (const auto& e : v.AsList()) {
    if (!first) buf_ += ' ';
    first = false;
    printElement(e, verb);
  }
  buf_ += ']';
}

void Printer::PrintArg(const Value& arg, char32_t verb) {
  if (arg.is_nil()) {
    if (verb == 'T' || verb == 'v') {
      pad("<nil>");
    } else {
      badVerb(verb, nullptr);
    }
    return;
  }
  // T asks for the type whatever the kind, so it is settled before the switch; the formatters have
  // no case for it.
  if (verb == 'T') {
    pad(truncate(arg.TypeName()));
    return;
  }
  switch (arg.kind()) {
    case Kind::kBool:
      fmtBool(arg.AsBool(), verb, arg);
      return;
    case Kind::kInt:
      fmtInteger(static_cast<uint64_t>(arg.AsInt()), true, verb, arg);
      return;
    case Kind::kUint:
      fmtInteger(arg.AsUint(), false, verb, arg);
      return;
    case Kind::kFloat:
      fmtFloat(arg.AsFloat(), verb, arg);
      return;
    case Kind::kComplex:
      fmtComplex(arg.Real(), arg.Imag(), verb, arg);
      return;
    case Kind::kString:
      fmtString(arg.AsString(), verb, arg);
      return;
    case Kind::kMap:
    case Kind::kList:
      printContainer(arg, verb);
      return;
    case Kind::kObject: {
      // Objects print themselves and ignore the verb. Going through a temporary string lets pad
      // apply the width.
      std::string s;
      arg.AsObject().Print(s);
      pad(s);
      return;
    }
    case Kind::kNil:
      return;
  }
}

void Printer::DoPrint(std::span<const Value> args) {
  bool prev_string = false;
  for (size_t i = 0; i < args.size() && !overflowed(); ++i) {
    bool is_string = args[i].kind() == Kind::kString;
    // A space goes between two operands only when neither is a string: 1, 2, "a", 3 gives 1 2a3.
    // DoPrintln puts one between every pair.
    if (i > 0 && !is_string && !prev_string) buf_ += ' ';
    PrintArg(args[i], 'v');
    prev_string = is_string;
  }
}

void Printer::DoPrintln(std::span<const Value> args) {
  for (size_t i = 0; i < args.size() && !overflowed(); ++i) {
    if (i > 0) buf_ += ' ';
    PrintArg(args[i], 'v');
  }
  buf_ += '\n';
}

bool tooLarge(int64_t x) { return x > kMaxWidth || x < -kMaxWidth; }

// A decimal number at s[start..end): (value, found, index after it).
struct Num {
  int value;
  bool found;
  size_t next;
};

Num parseNum(std::string_view s, size_t start, size_t end) {
  if (start >= end) return {0, false, end};
  int num = 0;
  bool found = false;
  size_t i = start;
  for (; i < end && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Testing before the multiplication keeps num far from int overflow. Returning end as the next
    // index makes DoPrintf skip the rest of the format, so %99999999d ends in %!(NOVERB).
    if (tooLarge(num)) return {0, false, end};
    num = num * 10 + (s[i] - '0');
    found = true;
  }
  return {num, found, i};
}

// An int operand for * widths and precisions.
bool intFromArg(std::span<const Value> a, size_t& arg_num, int& num) {
  num = 0;
  bool is_int = false;
  if (arg_num < a.size()) {
    const Value& v = a[arg_num];
    if (v.kind() == Kind::kInt) {
      if (!tooLarge(v.AsInt())) {
        num = static_cast<int>(v.AsInt());
        is_int = true;
      }
    } else if (v.kind() == Kind::kUint) {
      if (v.AsUint() <= static_cast<uint64_t>(kMaxWidth)) {
        num = static_cast<int>(v.AsUint());
        is_int = true;
      }
    }
    // The operand is used up even when it is of the wrong kind or out of range, so the verb takes
    // the one after it: %*d with "x" and 7 gives %!(BADWIDTH)7.
    ++arg_num;
  }
  return is_int;
}

// Each round copies plain text up to a %, then reads flags, width, precision and verb in that
// order, with an optional [n] before a star or the verb. Mistakes in the format become text in the
// output and do not stop the printing. arg_num is the next operand; verbs and stars advance it and
// [n] moves it.
void Printer::DoPrintf(std::string_view format, std::span<const Value> a) {
  size_t end = format.size();
  size_t arg_num = 0;
  bool after_index = false;
  reordered_ = false;

  // "[n]" at format[i]: the argument index, and where the text goes on.
  auto argNumber = [&](size_t i, bool& found) -> size_t {
    found = false;
    if (i >= end || format[i] != '[') return i;
    // Set even when the index turns out bad: once a format picks its operands, unused ones are no
    // longer reported as extra.
    reordered_ = true;
    std::string_view f = format.substr(i);
    // Without a closing bracket just the [ is skipped, and reading goes on after it.
    size_t wid = 1;
    bool ok = false;
    int index = 0;
    if (f.size() >= 3) {
      for (size_t j = 1; j < f.size(); ++j) {
        if (f[j] == ']') {
          Num n = parseNum(f, 1, j);
          if (!n.found || n.next != j) {
            wid = j + 1;
          } else {
            index = n.value - 1;
            wid = j + 1;
            ok = true;
          }
          break;
        }
      }
    }
    // Indexes count from 1 in the format, so [0] becomes -1 and fails here. With 10 and 20, "%[2]d
    // %[1]d" gives 20 10.
    if (ok && index >= 0 && static_cast<size_t>(index) < a.size()) {
      arg_num = static_cast<size_t>(index);
      found = true;
      return i + wid;
    }
    good_arg_num_ = false;
    found = ok;
    return i + wid;
  };

  for (size_t i = 0; i < end;) {
    // Widths reach a million each: stop early rather than build a huge text.
    if (overflowed()) return;
    good_arg_num_ = true;
    size_t last = i;
    while (i < end && format[i] != '%') ++i;
    if (i > last) buf_.append(format.substr(last, i - last));
    if (i >= end) break;
    ++i;  // the %
    clearFlags();
    bool simple_done = false;
    for (; i < end; ++i) {
      char c = format[i];
      if (c == '#') {
        sharp_ = true;
      } else if (c == '0') {
        // Minus wins over zero in either order, since zeros to the right of a number would change
        // its value.
        zero_ = !minus_;
      } else if (c == '+') {
        plus_ = true;
      } else if (c == '-') {
        minus_ = true;
        zero_ = false;
      } else if (c == ' ') {
        space_ = true;
      } else {
        // Short path for the common case of a lowercase verb right after the flags. With no
        // operand left it falls through, so the missing one is reported below.
        if (c >= 'a' && c <= 'z' && arg_num < a.size()) {
          if (c == 'v') {
            // For v the sharp flag means another style for the whole value. Left in sharp_, it
            // would also act on the numbers inside, for example by forcing decimal points on
            // floats.
            sharp_v_ = sharp_;
            sharp_ = false;
            plus_v_ = plus_;
            plus_ = false;
          }
          PrintArg(a[arg_num], static_cast<char32_t>(c));
          ++arg_num;
          ++i;
          simple_done = true;
        }
        break;
      }
    }
    if (simple_done) continue;

    i = argNumber(i, after_index);

    if (i < end && format[i] == '*') {
      ++i;
      wid_present_ = intFromArg(a, arg_num, wid_);
      if (!wid_present_) buf_ += "%!(BADWIDTH)";
      // A negative star width means left alignment, so -5 pads on the right to 5.
      if (wid_ < 0) {
        wid_ = -wid_;
        minus_ = true;
        zero_ = false;
      }
      // The star has used the index, so another [n] may still come before the verb.
      after_index = false;
    } else {
      Num n = parseNum(format, i, end);
      wid_ = n.value;
      wid_present_ = n.found;
      i = n.next;
      // An index has to stand directly before a star or the verb; %[3]2d is reported as BADINDEX.
      if (after_index && wid_present_) good_arg_num_ = false;
    }

    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (after_index) good_arg_num_ = false;
      i = argNumber(i, after_index);
      if (i < end && format[i] == '*') {
        ++i;
        prec_present_ = intFromArg(a, arg_num, prec_);
        // A negative star precision counts as not given and is reported as BADPREC.
        if (prec_ < 0) {
          prec_ = 0;
          prec_present_ = false;
        }
        if (!prec_present_) buf_ += "%!(BADPREC)";
        after_index = false;
      } else {
        Num n = parseNum(format, i, end);
        prec_ = n.value;
        prec_present_ = n.found;
        i = n.next;
        // A dot with no number after it means precision 0, so %.f acts as %.0f.
        if (!prec_present_) {
          prec_ = 0;
          prec_present_ = true;
        }
      }
    }

    if (!after_index) i = argNumber(i, after_index);

    if (i >= end) {
      buf_ += "%!(NOVERB)";
      break;
    }

    char32_t verb = static_cast<unsigned char>(format[i]);
    size_t size = 1;
    // A verb outside ASCII is decoded whole, so that a complaint shows the character and the loop
    // resumes after its last byte.
    if (verb >= 0x80) {
      const format::DecodedRune d = DecodeOrReplace(format, i);
      verb = d.rune;
      size = static_cast<size_t>(d.size);
    }
    i += size;

    // A percent sign takes no operand, and any flags or width before it have no effect.
    if (verb == '%') {
      buf_ += '%';
    } else if (!good_arg_num_) {
      buf_ += "%!";
      format::AppendRune(buf_, verb);
      buf_ += "(BADINDEX)";
    } else if (arg_num >= a.size()) {
      buf_ += "%!";
      format::AppendRune(buf_, verb);
      buf_ += "(MISSING)";
    } else {
      if (verb == 'v') {
        sharp_v_ = sharp_;
        sharp_ = false;
        plus_v_ = plus_;
        plus_ = false;
      }
      PrintArg(a[arg_num], verb);
      ++arg_num;
    }
  }

  if (!reordered_ && arg_num < a.size()) {
    // Flags from the last verb would otherwise shape the values listed here.
    clearFlags();
    buf_ += "%!(EXTRA ";
    for (size_t k = arg_num; k < a.size(); ++k) {
      if (k > arg_num) buf_ += ", ";
      if (a[k].is_nil()) {
        buf_ += "<nil>";
      } else {
        buf_ += a[k].TypeName();
        buf_ += '=';
        PrintArg(a[k], 'v');
      }
    }
    buf_ += ')';
  }
}

}  // namespace

// Appends to out and returns false if the new text went past limit. What was written up to then
// stays in out.
bool Sprint(std::string& out, std::span<const Value> args, size_t limit) {
  Printer p(out, limit);
  p.DoPrint(args);
  return !p.overflowed();
}

bool Sprintln(std::string& out, std::span<const Value> args, size_t limit) {
  Printer p(out, limit);
  p.DoPrintln(args);
  return !p.overflowed();
}

bool Sprintf(std::string& out, std::string_view format, std::span<const Value> args, size_t limit) {
  Printer p(out, limit);
  p.DoPrintf(format, args);
  return !p.overflowed();
}

// Differs from AppendV for nil, which gives <no value> here and <nil> there. Strings and objects
// are appended directly, since with no width or precision there is nothing to apply. SIZE_MAX
// means no limit.
void PrintValue(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::kNil:
      out += "<no value>";
      return;
    case Kind::kString:
      out += v.AsString();
      return;
    case Kind::kObject:
      v.AsObject().Print(out);
      return;
    default:
      Printer(out, SIZE_MAX).PrintArg(v, 'v');
  }
}

void AppendV(std::string& out, const Value& v) { Printer(out, SIZE_MAX).PrintArg(v, 'v'); }

}  // namespace tovra::tpl::detail
