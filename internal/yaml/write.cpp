/*
 * Writes a JSON tree as block style YAML. Write picks the entry point for the root, and a Writer
 * then recurses through mappings and sequences, appending to a single buffer; each finished value
 * leaves that buffer at the start of a new line. Strings are checked for valid UTF-8 and then go
 * through NeedsQuotes, which relies on ResolvePlain so that writer and reader agree on which words
 * are not strings. The first error ends the recursion, and the partial text is dropped.
 */
#include "internal/yaml/write.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "internal/format/utf8.h"
#include "internal/yaml/node.h"
#include "internal/yaml/scalar.h"

namespace tovra::yaml {
namespace {

using Json = nlohmann::json;

// Keys longer than this are written as explicit keys ("? key"), since a
// reader looks no further than 1024 characters for the ":" of a simple key.
constexpr std::size_t kMaxSimpleKey = 1000;

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Code points that may stand unescaped in a YAML stream.
bool Printable(std::uint32_t cp) {
  // Tab, line feed, carriage return and 0x85 count as printable here, so callers have to deal with
  // them before asking. Surrogates and the byte order mark are left out.
  return cp == 0x09 || cp == 0x0a || cp == 0x0d || (cp >= 0x20 && cp <= 0x7e) || cp == 0x85 ||
         (cp >= 0xa0 && cp <= 0xd7ff) || (cp >= 0xe000 && cp <= 0xfffd && cp != 0xfeff) ||
         (cp >= 0x10000 && cp <= 0x10ffff);
}

void AppendHex(std::string& out, std::uint32_t v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  // Starts at the highest digit and pads with zeros: the value 1 with two digits gives "01".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
}

std::string FloatText(double v) {
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
  // "-0" would be read as the integer 0 and lose its sign; "-0.0" is read as a float and keeps it.
  if (v == 0) return std::signbit(v) ? "-0.0" : "0";
  // Whole values below 1e15 are written as bare digits, 8080.0 as "8080".
  if (std::trunc(v) == v && std::fabs(v) < 1e15) return FormatFloat(v);
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, end);
  std::size_t e = s.find('e');
  int exponent = std::stoi(s.substr(e + 1));
  if (exponent >= -5 && exponent < 15) return FormatFloat(v);  // has a "." since v is not whole
  std::string mantissa = s.substr(0, e);
  // YAML 1.1 floats need a point, so 1e+21 becomes 1.0e+21.
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  std::string ex = s.substr(e + 1);
  if (ex[0] != '-' && ex[0] != '+') ex = "+" + ex;
  return mantissa + "e" + ex;
}

// Holds the output buffer that the recursive methods share. An indent is the column where the
// entries of a block start, and first_inline says that the buffer already stands at that column,
// right after "- ", so the first entry gets no spaces.
class Writer {
 public:
  Status Value(const Json& v, int indent) {
    // Called after "key:" or "-": writes the rest of the line and any block below.
    if (v.is_object() && !v.empty()) {
      out_ += '\n';
      return Mapping(v, indent, false);
    }
    if (v.is_array() && !v.empty()) {
      out_ += '\n';
      return Sequence(v, indent, false);
    }
    // Empty containers come here as well, since a block without entries would read back as null;
    // Scalar writes them as {} or [].
    out_ += ' ';
    return Scalar(v);
  }

  Status Mapping(const Json& m, int indent, bool first_inline) {
    bool first = true;
    // The default object type of the library is a sorted map, which is where the ascending key
    // order comes from.
    for (const auto& [key, value] : m.items()) {
      if (!(first && first_inline)) out_.append(static_cast<std::size_t>(indent), ' ');
      first = false;
      if (!format::ValidUTF8(key)) return InvalidUtf8();
      std::string k = NeedsQuotes(key) ? DoubleQuoted(key) : std::string(key);
      // Measured after quoting, because escapes make the written key longer than the original.
      if (k.size() > kMaxSimpleKey) {
        out_ += "? ";
        out_ += k;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(indent), ' ');
        // The value follows this colon just as it follows a simple key, so Value serves both
        // forms.
        out_ += ':';
      } else {
        out_ += k;
        out_ += ':';
      }
      TOVRA_TRY(Value(value, indent + 2));
    }
    return OkStatus();
  }

  Status Sequence(const Json& s, int indent, bool first_inline) {
    bool first = true;
    for (const Json& item : s) {
      if (!(first && first_inline)) out_.append(static_cast<std::size_t>(indent), ' ');
      first = false;
      out_ += '-';
      if (item.is_object() && !item.empty()) {
        out_ += ' ';
        // "- " is two columns wide, so the entries after the first line up at indent + 2: [[1, 2]]
        // gives "- - 1" and below it "  - 2".
        TOVRA_TRY(Mapping(item, indent + 2, true));
      } else if (item.is_array() && !item.empty()) {
        out_ += ' ';
        TOVRA_TRY(Sequence(item, indent + 2, true));
      } else {
        out_ += ' ';
        TOVRA_TRY(Scalar(item));
      }
    }
    return OkStatus();
  }

  // Writes a value that fits on the current line, with its line feed. Containers must be empty
  // when they get here, as their contents are not looked at.
  Status Scalar(const Json& v) {
    switch (v.type()) {
      case Json::value_t::null:
        out_ += "null";
        break;
      case Json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::number_integer:
        out_ += std::to_string(v.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        out_ += std::to_string(v.get<std::uint64_t>());
        break;
      case Json::value_t::number_float:
        out_ += FloatText(v.get<double>());
        break;
      case Json::value_t::string: {
        const std::string& s = v.get_ref<const std::string&>();
        if (!format::ValidUTF8(s)) return InvalidUtf8();
        if (NeedsQuotes(s)) {
          out_ += DoubleQuoted(s);
        } else {
          out_ += s;
        }
        break;
      }
      case Json::value_t::object:
        out_ += "{}";
        break;
      case Json::value_t::array:
        out_ += "[]";
        break;
      default:
        return Error("yaml: cannot write a value of type " + std::string(v.type_name()));
    }
    out_ += '\n';
    return OkStatus();
  }

  // Moves the buffer out, so it is the last call on a Writer.
  std::string Take() { return std::move(out_); }

 private:
  static Error InvalidUtf8() { return Error("yaml: cannot write a string that is not valid UTF-8"); }

  std::string out_;
};

}  // namespace

bool NeedsQuotes(std::string_view s) {
  if (s.empty()) return true;
  auto first = static_cast<unsigned char>(s[0]);
  // Digits, signs, dots and the YAML indicators are refused as first characters altogether. That
  // quotes some harmless strings such as "?x" but rules out numbers, dates and "- x" without
  // parsing them.
  if (!(IsAsciiLetter(first) || first == '/' || first == '_' || first >= 0x80)) return true;
  // What is left to catch are words such as "yes", "No" and "null".
  if (IsAsciiLetter(first) && ResolvePlain(s).type != ScalarType::kString) return true;
  // A reader drops trailing spaces of a plain scalar and takes a final colon as the end of a key.
  if (s.back() == ' ' || s.back() == ':') return true;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f) return true;
      // A colon matters before a space and a hash after one: "postgres:16" and "a#b" stay plain,
      // "a: b" and "a #b" do not.
      if (c == ':' && i + 1 < s.size() && s[i + 1] == ' ') return true;
      if (c == '#' && i > 0 && s[i - 1] == ' ') return true;
      ++i;
      continue;
    }
    const format::DecodedRune r = format::DecodeRune(s, i);
    if (!r.valid) return true;
    // Line breaks of YAML 1.1 and what may not stand unescaped.
    if (r.rune == 0x85 || r.rune == 0x2028 || r.rune == 0x2029 || !Printable(r.rune)) return true;
    i += static_cast<std::size_t>(r.size);
  }
  return false;
}

std::string DoubleQuoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    // A byte that starts no well-formed sequence stands for itself.
    const format::DecodedRune r = format::DecodeRune(s, i);
    const auto n = static_cast<std::size_t>(r.size);
    const std::uint32_t cp = r.rune;
    // The named cases come before the printable test because 0x85, 0x2028 and 0x2029 would pass it
    // and be copied raw, where a YAML 1.1 reader sees a line break.
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0:
        out += "\\0";
        break;
      case 0x85:
        out += "\\N";
        break;
      case 0x2028:
        out += "\\L";
        break;
      case 0x2029:
        out += "\\P";
        break;
      default:
        if (cp == ' ' || (Printable(cp) && cp >= 0x20)) {
          out.append(s.substr(i, n));
        } else if (cp <= 0xff) {
          out += "\\x";
          AppendHex(out, cp, 2);
        } else {
          out += "\\u";
          AppendHex(out, cp, 4);
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

Result<std::string> Write(const nlohmann::json& value) {
  Writer w;
  Status status;
  // Value is not used for the root, since it would begin the text with a line feed or a space.
  if (value.is_object() && !value.empty()) {
    status = w.Mapping(value, 0, false);
  } else if (value.is_array() && !value.empty()) {
    status = w.Sequence(value, 0, false);
  } else {
    status = w.Scalar(value);
  }
  TOVRA_TRY(status);
  return w.Take();
}

}  // namespace tovra::yaml
