/*
 * Implements the template language's built-in functions and finds them by name. The executor gets
 * a row from FindBuiltin, checks the argument count and declared types against it and calls the
 * row's function, which is why the functions index their span without checking it. Failures are
 * returned as an Error, to which the executor adds a position. The comparisons all rest on two
 * helpers, equal and less. The escaping functions first reduce their operands to one text and then
 * rewrite that.
 */
#include "internal/template/builtins.h"

#include <algorithm>

#include "internal/template/detail.h"

namespace tovra::tpl::detail {

namespace {

Error fail(std::string message) { return Error(std::move(message)); }

enum class Basic { kInvalid, kBool, kComplex, kInt, kFloat, kString, kUint };

// Nil, maps, lists and objects all become kInvalid, so equal sees any two of them as the same
// class and sorts them out itself, while less turns them away.
Basic basicKind(const Value& v) {
  switch (v.kind()) {
    case Kind::kBool:
      return Basic::kBool;
    case Kind::kInt:
      return Basic::kInt;
    case Kind::kUint:
      return Basic::kUint;
    case Kind::kFloat:
      return Basic::kFloat;
    case Kind::kComplex:
      return Basic::kComplex;
    case Kind::kString:
      return Basic::kString;
    default:
      return Basic::kInvalid;
  }
}

std::string sText(const Value& v) {
  std::string s;
  Value args[] = {v};
  detail::Sprintf(s, "%s", args);
  return s;
}

// True as soon as one of rest equals a, so later operands go unexamined: eq 1 1 "x" is true,
// whereas eq 1 2 "x" fails on the mixed types.
Result<bool> equal(const Value& a, std::span<const Value> rest) {
  if (rest.empty()) return fail("missing argument for comparison");
  Basic k1 = basicKind(a);
  for (const Value& b : rest) {
    Basic k2 = basicKind(b);
    bool truth = false;
    if (k1 != k2) {
      // The sign is tested before the cast, since -1 cast to uint64_t is 18446744073709551615 and
      // would equal that unsigned value.
      if (k1 == Basic::kInt && k2 == Basic::kUint) {
        truth = a.AsInt() >= 0 && static_cast<uint64_t>(a.AsInt()) == b.AsUint();
      } else if (k1 == Basic::kUint && k2 == Basic::kInt) {
        truth = b.AsInt() >= 0 && a.AsUint() == static_cast<uint64_t>(b.AsInt());
      } else if (!a.is_nil() && !b.is_nil()) {
        return fail("incompatible types for comparison");
      }
    } else {
      switch (k1) {
        case Basic::kBool:
          truth = a.AsBool() == b.AsBool();
          break;
        case Basic::kComplex:
          truth = a.Real() == b.Real() && a.Imag() == b.Imag();
          break;
        case Basic::kFloat:
          truth = a.AsFloat() == b.AsFloat();
          break;
        case Basic::kInt:
          truth = a.AsInt() == b.AsInt();
          break;
        case Basic::kString:
          truth = a.AsString() == b.AsString();
          break;
        case Basic::kUint:
          truth = a.AsUint() == b.AsUint();
          break;
        case Basic::kInvalid:
          if (a.kind() != b.kind() && !a.is_nil() && !b.is_nil()) {
            return fail("non-comparable types " + sText(a) + ": " + std::string(a.TypeName()) + ", " +
                        std::string(b.TypeName()) + ": " + VText(b));
          }
          // Two nils are equal, and nil differs from a map, list or object without an error, so a
          // lookup that came back nil can be compared with a list.
          if (a.is_nil() || b.is_nil()) {
            truth = a.is_nil() == b.is_nil();
          } else if (b.kind() != Kind::kObject) {
            return fail("non-comparable type " + sText(b) + ": " + std::string(b.TypeName()));
          } else {
            truth = a.AsObject().Equals(b.AsObject());
          }
          break;
      }
    }
    if (truth) return true;
  }
  return false;
}

// Orders ints, uints, floats and strings; bools and complex numbers pass the two kInvalid tests
// but end in the default error.
Result<bool> less(const Value& a, const Value& b) {
  Basic k1 = basicKind(a);
  if (k1 == Basic::kInvalid) return fail("invalid type for comparison");
  Basic k2 = basicKind(b);
  if (k2 == Basic::kInvalid) return fail("invalid type for comparison");
  if (k1 != k2) {
    // A negative int is below every uint; any other int fits uint64_t, so the cast keeps its
    // value.
    if (k1 == Basic::kInt && k2 == Basic::kUint) return a.AsInt() < 0 || static_cast<uint64_t>(a.AsInt()) < b.AsUint();
    if (k1 == Basic::kUint && k2 == Basic::kInt) return b.AsInt() >= 0 && a.AsUint() < static_cast<uint64_t>(b.AsInt());
    return fail("incompatible types for comparison");
  }
  switch (k1) {
    case Basic::kFloat:
      return a.AsFloat() < b.AsFloat();
    case Basic::kInt:
      return a.AsInt() < b.AsInt();
    case Basic::kString:
      return a.AsString() < b.AsString();
    case Basic::kUint:
      return a.AsUint() < b.AsUint();
    default:
      return fail("invalid type for comparison");
  }
}

Result<bool> lessOrEqual(const Value& a, const Value& b) {
  Result<bool> lt = less(a, b);
  // An error or a true result is final; equal is asked just when less said false, with b viewed as
  // a span of one element.
  if (!lt.ok() || *lt) return lt;
  return equal(a, std::span<const Value>(&b, 1));
}

// Inverting happens after the error check, so a failed comparison stays an error. ge is the
// negation of lt, and gt that of le.
Result<Value> boolResult(const Result<bool>& r, bool invert) {
  TOVRA_ASSIGN_OR_RETURN(bool b, r);
  return Value::Bool(b != invert);
}

Result<Value> fnEq(const CallEnv&, std::span<Value> a) { return boolResult(equal(a[0], a.subspan(1)), false); }
Result<Value> fnNe(const CallEnv&, std::span<Value> a) { return boolResult(equal(a[0], a.subspan(1)), true); }
Result<Value> fnLt(const CallEnv&, std::span<Value> a) { return boolResult(less(a[0], a[1]), false); }
Result<Value> fnGe(const CallEnv&, std::span<Value> a) { return boolResult(less(a[0], a[1]), true); }
Result<Value> fnLe(const CallEnv&, std::span<Value> a) { return boolResult(lessOrEqual(a[0], a[1]), false); }
Result<Value> fnGt(const CallEnv&, std::span<Value> a) { return boolResult(lessOrEqual(a[0], a[1]), true); }

Result<Value> fnNot(const CallEnv&, std::span<Value> a) { return Value::Bool(!IsTrue(a[0])); }

Result<Value> fnLen(const CallEnv&, std::span<Value> a) {
  const Value& v = a[0];
  switch (v.kind()) {
    case Kind::kNil:
      return fail("reflect: call of reflect.Value.Type on zero Value");
    case Kind::kString:
      // Strings are measured in bytes, so "é" in UTF-8 counts 2.
      return Value::Int(static_cast<int64_t>(v.AsString().size()));
    case Kind::kMap:
      return Value::Int(static_cast<int64_t>(v.AsMap().size()));
    case Kind::kList:
      return Value::Int(static_cast<int64_t>(v.AsList().size()));
    default:
      return fail("len of type " + std::string(v.TypeName()));
  }
}

// Ends in an error for every argument, as none of the value kinds is a function; the nil test just
// picks the message.
Result<Value> fnCall(const CallEnv&, std::span<Value> a) {
  if (a[0].is_nil()) return fail("call of nil");
  return fail("non-function of type " + std::string(a[0].TypeName()));
}

// An index into something of length `cap`.
Result<int64_t> indexArg(const Value& index, size_t cap) {
  int64_t x;
  switch (index.kind()) {
    case Kind::kInt:
      x = index.AsInt();
      break;
    case Kind::kUint:
      // A uint above the int64_t maximum turns negative here and is caught by the range test
      // below: 9223372036854775808 becomes -9223372036854775808, which is the number the message
      // shows.
      x = static_cast<int64_t>(index.AsUint());
      break;
    case Kind::kNil:
      return fail("cannot index slice/array with nil");
    default:
      return fail("cannot index slice/array with type " + std::string(index.TypeName()));
  }
  // An index equal to cap passes, because a slice may end at the length; fnIndex has to refuse
  // that value itself.
  if (x < 0 || static_cast<uint64_t>(x) > cap) return fail("index out of range: " + std::to_string(x));
  return x;
}

// Each index applies to the result of the one before, so index m "a" 2 takes element 2 of the
// entry "a"; with no index the item comes back unchanged.
Result<Value> fnIndex(const CallEnv& s, std::span<Value> a) {
  Value item = a[0];
  if (item.is_nil()) return fail("index of untyped nil");
  for (const Value& index : a.subspan(1)) {
    switch (item.kind()) {
      case Kind::kString:
      case Kind::kList: {
        size_t len = item.kind() == Kind::kString ? item.AsString().size() : item.AsList().size();
        TOVRA_ASSIGN_OR_RETURN(int64_t x, indexArg(index, len));
        auto i = static_cast<size_t>(x);
        if (i == len) return fail("index out of range: " + std::to_string(i));
        if (item.kind() == Kind::kString) {
          // Indexing yields the byte's number, not a one-character string: index "abc" 1 gives 98.
          item = Value::Uint(static_cast<unsigned char>(item.AsString()[i]), IntType::kUint8);
        } else {
          // The element lives in storage that item itself may be keeping alive, so a separate copy
          // is made before item is overwritten.
          item = Value(item.AsList()[i]);
        }
        break;
      }
      case Kind::kMap: {
        if (index.is_nil()) return fail("value is nil; should be of type string");
        if (index.kind() != Kind::kString) {
          return fail("value has type " + std::string(index.TypeName()) + "; should be string");
        }
        const Map& map = item.AsMap();
        auto it = map.find(index.AsString());
        if (it != map.end()) {
          item = Value(it->second);
        } else if (s.missing_key_error) {
          return fail("map has no entry for key " + Quote(index.AsString()));
        } else {
          // Nil is the result if this was the last index; a further one fails in the kNil case.
          item = Value();
        }
        break;
      }
      case Kind::kNil:
        return fail("index of untyped nil");
      default:
        return fail("can't index item of type " + std::string(item.TypeName()));
    }
  }
  return item;
}

Result<Value> fnSlice(const CallEnv&, std::span<Value> a) {
  const Value& item = a[0];
  auto indexes = a.subspan(1);
  if (item.is_nil()) return fail("slice of untyped nil");
  if (indexes.size() > 3) return fail("too many slice indexes: " + std::to_string(indexes.size()));
  size_t cap;
  if (item.kind() == Kind::kString) {
    if (indexes.size() == 3) return fail("cannot 3-index slice a string");
    cap = item.AsString().size();
  } else if (item.kind() == Kind::kList) {
    cap = item.AsList().size();
  } else {
    return fail("can't slice item of type " + std::string(item.TypeName()));
  }
  // Defaults for omitted indexes: start at 0, end at the length. The third is read just when three
  // were given, and it bounds the second without shaping the result.
  int64_t idx[3] = {0, static_cast<int64_t>(cap), 0};
  for (size_t i = 0; i < indexes.size(); ++i) {
    TOVRA_ASSIGN_OR_RETURN(idx[i], indexArg(indexes[i], cap));
  }
  // Every index is already within 0..cap, so once start <= end holds, the ranges below stay inside
  // the item.
  if (idx[0] > idx[1]) return fail("invalid slice index: " + std::to_string(idx[0]) + " > " + std::to_string(idx[1]));
  if (indexes.size() == 3 && idx[1] > idx[2]) {
    return fail("invalid slice index: " + std::to_string(idx[1]) + " > " + std::to_string(idx[2]));
  }
  auto from = static_cast<size_t>(idx[0]);
  auto to = static_cast<size_t>(idx[1]);
  if (item.kind() == Kind::kString) return item.Substring(from, to);
  const List& list = item.AsList();
  return Value::Of(std::make_shared<const List>(list.begin() + static_cast<std::ptrdiff_t>(from),
                                                list.begin() + static_cast<std::ptrdiff_t>(to)));
}

// evalCall passes the smaller of the output and work limits as max_output, so the figure named
// here can be the work limit.
Error tooLong(const CallEnv& s) {
  return fail("result exceeds the maximum of " + std::to_string(s.max_output) + " bytes");
}

Result<Value> fnPrint(const CallEnv& s, std::span<Value> a) {
  std::string text;
  if (!detail::Sprint(text, a, s.max_output)) return tooLong(s);
  return Value::String(std::move(text));
}

Result<Value> fnPrintln(const CallEnv& s, std::span<Value> a) {
  std::string text;
  if (!detail::Sprintln(text, a, s.max_output)) return tooLong(s);
  return Value::String(std::move(text));
}

Result<Value> fnPrintf(const CallEnv& s, std::span<Value> a) {
  std::string text;
  // The table declares the first parameter a string and evalCall enforces it, so AsString needs no
  // kind test.
  if (!detail::Sprintf(text, a[0].AsString(), a.subspan(1), s.max_output)) return tooLong(s);
  return Value::String(std::move(text));
}

// The text the escaping functions work on: one string as it is, otherwise
// the operands printed as print would (nil as "<no value>").
std::string escaperInput(std::span<Value> a) {
  if (a.size() == 1 && a[0].kind() == Kind::kString) return std::string(a[0].AsString());
  for (Value& v : a) {
    // Replaces nil inside the caller's span; that is evalCall's argument vector, which serves this
    // one call.
    if (v.is_nil()) v = Value::StringView("<no value>");
  }
  std::string s;
  detail::Sprint(s, a);
  return s;
}

// Working byte by byte cannot split a character: UTF-8 builds its longer sequences from bytes of
// 0x80 and up, and the escaped ones are all ASCII.
Result<Value> fnHTML(const CallEnv&, std::span<Value> a) {
  std::string in = escaperInput(a);
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    switch (c) {
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return Value::String(std::move(out));
}

Result<Value> fnJS(const CallEnv&, std::span<Value> a) {
  std::string in = escaperInput(a);
  std::string out;
  out.reserve(in.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < in.size(); ++i) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      switch (c) {
        case '\\':
          out += "\\\\";
          continue;
        case '\'':
          out += "\\'";
          continue;
        case '"':
          out += "\\\"";
          continue;
        case '<':
          out += "\\u003C";
          continue;
        case '>':
          out += "\\u003E";
          continue;
        case '&':
          out += "\\u0026";
          continue;
        case '=':
          out += "\\u003D";
          continue;
        default:
          break;
      }
      if (c < ' ') {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    // Beyond ASCII the loop works on whole runes, since printability belongs to the rune, and
    // copies the original bytes when nothing needs escaping.
    const format::DecodedRune d = detail::DecodeOrReplace(in, i);
    if (format::IsPrintable(d.rune)) {
      out.append(in, i, d.size);
    } else {
      out += "\\u";
      char buf[8];
      int n = 0;
      uint32_t r = d.rune;
      do {
        // Digits come out lowest first, so they are padded to four and then written backwards:
        // U+00AD gives D, then A, and is written as two zeros and AD. Eight slots hold the digits
        // of any 32-bit value.
        buf[n++] = kHex[r & 0xF];
        r >>= 4;
      } while (r != 0);
      for (int k = n; k < 4; ++k) out += '0';
      while (n > 0) out += buf[--n];
    }
    i += d.size - 1;
  }
  return Value::String(std::move(out));
}

// Space becomes +, so a literal plus has to be escaped as %2B to stay distinct. Bytes from 0x80 up
// are escaped one by one, making "é" %C3%A9.
Result<Value> fnURLQuery(const CallEnv&, std::span<Value> a) {
  std::string in = escaperInput(a);
  std::string out;
  out.reserve(in.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return Value::String(std::move(out));
}

// Rows fill both fixed slots and the variadic type even where these have no meaning; evalCall
// reads no fixed slot from num_fixed on and uses the variadic type just for variadic rows.
constexpr PType V = PType::kValue;
constexpr PType S = PType::kString;

// Sorted by name.
constexpr Builtin kBuiltins[] = {
    {"and", 1, {V, V}, true, V, nullptr},
    {"call", 1, {V, V}, true, V, fnCall},
    {"eq", 1, {V, V}, true, V, fnEq},
    {"ge", 2, {V, V}, false, V, fnGe},
    {"gt", 2, {V, V}, false, V, fnGt},
    {"html", 0, {V, V}, true, V, fnHTML},
    {"index", 1, {V, V}, true, V, fnIndex},
    {"js", 0, {V, V}, true, V, fnJS},
    {"le", 2, {V, V}, false, V, fnLe},
    {"len", 1, {V, V}, false, V, fnLen},
    {"lt", 2, {V, V}, false, V, fnLt},
    {"ne", 2, {V, V}, false, V, fnNe},
    {"not", 1, {V, V}, false, V, fnNot},
    {"or", 1, {V, V}, true, V, nullptr},
    {"print", 0, {V, V}, true, V, fnPrint},
    {"printf", 1, {S, V}, true, V, fnPrintf},
    {"println", 0, {V, V}, true, V, fnPrintln},
    {"slice", 1, {V, V}, true, V, fnSlice},
    {"urlquery", 0, {V, V}, true, V, fnURLQuery},
};

}  // namespace

// Objects count as true whatever they hold, and so does a NaN, which differs from 0.
bool IsTrue(const Value& v) {
  switch (v.kind()) {
    case Kind::kNil:
      return false;
    case Kind::kBool:
      return v.AsBool();
    case Kind::kInt:
      return v.AsInt() != 0;
    case Kind::kUint:
      return v.AsUint() != 0;
    case Kind::kFloat:
      return v.AsFloat() != 0;
    case Kind::kComplex:
      return v.Real() != 0 || v.Imag() != 0;
    case Kind::kString:
      return !v.AsString().empty();
    case Kind::kMap:
      return !v.AsMap().empty();
    case Kind::kList:
      return !v.AsList().empty();
    case Kind::kObject:
      return true;
  }
  return false;
}

const Builtin* FindBuiltin(std::string_view name) {
  // Binary search, so a new row in kBuiltins must keep the name order or lookups will miss. It
  // finds the first name not below the one asked for: "lez" lands on "lt", hence the equality
  // test.
  auto it = std::lower_bound(std::begin(kBuiltins), std::end(kBuiltins), name,
                             [](const Builtin& b, std::string_view n) { return b.name < n; });
  if (it == std::end(kBuiltins) || it->name != name) return nullptr;
  return it;
}

// True for and and or too, since it asks for a row, not for a function pointer.
bool IsBuiltin(std::string_view name) { return FindBuiltin(name) != nullptr; }

}  // namespace tovra::tpl::detail
