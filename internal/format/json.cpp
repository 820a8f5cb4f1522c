/*
 * Turns a JSON value into text by appending to one string. Each value goes first through
 * openValue, which writes it whole unless it is a container with items; then only the opening
 * bracket is written, and appendJSON keeps a frame for it on a stack until the items run out.
 * Strings and object keys share one escaping routine, and floating-point numbers go to the number
 * formatter. A value that cannot be written ends the walk at once and its error is passed up. The
 * public functions for sorted and ordered objects run the same templates.
 */
#include "internal/format/json.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "internal/format/number.h"
#include "internal/format/utf8.h"

namespace tovra::format {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that AppendJSONString may copy in bulk. DEL (0x7F) counts as plain, since JSON lets it
// stand unescaped; bytes from 0x80 up do not, as they must be decoded first.
bool plainJSONByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

template <class Int>
void appendInt(std::string& out, Int v) {
  // The longest results, -9223372036854775808 and 18446744073709551615, take 20 characters, so
  // to_chars cannot run out of room and ec needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, end);
}

void newline(std::string& out, int indent, std::size_t depth) {
  out.push_back('\n');
  out.append(depth * static_cast<std::size_t>(indent), ' ');
}

// Writes a scalar, or the opening bracket of a non-empty container (returning
// true so that the caller walks its items), or a whole empty container.
template <class J>
Result<bool> openValue(std::string& out, const J& v) {
  using T = nlohmann::detail::value_t;
  switch (v.type()) {
    case T::null:
      out += "null";
      return false;
    case T::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return false;
    case T::number_integer:
      appendInt(out, v.template get<int64_t>());
      return false;
    case T::number_unsigned:
      appendInt(out, v.template get<uint64_t>());
      return false;
    case T::number_float: {
      const double d = v.template get<double>();
      if (!std::isfinite(d)) return Error("json: unsupported value: " + FormatG(d));
      AppendJSONFloat(out, d);
      return false;
    }
    case T::string:
      AppendJSONString(out, v.template get_ref<const std::string&>());
      return false;
    case T::array:
    case T::object: {
      const bool is_array = v.type() == T::array;
      // Finished here, so no frame starts without items and no line break gets between the
      // brackets of an empty container.
      if (v.empty()) {
        out += is_array ? "[]" : "{}";
        return false;
      }
      out.push_back(is_array ? '[' : '{');
      return true;
    }
    case T::binary:
    case T::discarded:
      break;
  }
  return Error("json: unsupported value: binary data");
}

// Walks containers with a stack of its own, so that deeply nested values
// cannot exhaust the call stack.
template <class J>
Status appendJSON(std::string& out, const J& root, int indent, std::size_t depth = 0) {
  using It = typename J::const_iterator;
  struct Frame {
    It it, end;
    bool is_object;
    bool first;
  };
  TOVRA_ASSIGN_OR_RETURN(bool opened, openValue(out, root));
  if (!opened) return OkStatus();

  std::vector<Frame> stack;
  stack.push_back({root.cbegin(), root.cend(), root.is_object(), true});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.it == f.end) {
      // pop_back ends the life of f, so the bracket is chosen first. With the frame gone,
      // stack.size() is the level of the container itself: for [1] with indent 2 and depth 0, the
      // item gets 2 spaces and the closing bracket none.
      const char close = f.is_object ? '}' : ']';
      stack.pop_back();
      if (indent > 0) newline(out, indent, depth + stack.size());
      out.push_back(close);
      continue;
    }
    if (!f.first) out.push_back(',');
    f.first = false;
    if (indent > 0) newline(out, indent, depth + stack.size());
    if (f.is_object) {
      AppendJSONString(out, f.it.key());
      out.push_back(':');
      if (indent > 0) out.push_back(' ');
    }
    const J& child = *f.it;
    // Move on while f is still valid, because pushing the child's frame may move the stack's
    // storage. child refers into the value being written, not into the frame, and stays good.
    ++f.it;
    TOVRA_ASSIGN_OR_RETURN(opened, openValue(out, child));  // f may dangle after the push below
    if (opened) stack.push_back({child.cbegin(), child.cend(), child.is_object(), true});
  }
  return OkStatus();
}

template <class J>
Result<std::string> writeJSON(const J& value, int indent) {
  std::string out;
  // On failure the partial text in out is dropped and only the error is returned.
  TOVRA_TRY(appendJSON(out, value, indent));
  return out;
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && plainJSONByte(static_cast<unsigned char>(s[j]))) ++j;
    out.append(s.data() + i, j - i);
    i = j;
    if (i == s.size()) break;

    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
      }
      ++i;
      continue;
    }
    const DecodedRune r = DecodeRune(s, i);
    if (!r.valid) {
      out += "\\ufffd";
    } else if (r.rune == 0x2028 || r.rune == 0x2029) {
      out += r.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.data() + i, static_cast<std::size_t>(r.size));
    }
    i += static_cast<std::size_t>(r.size);
  }
  out.push_back('"');
}

Result<std::string> WriteJSON(const nlohmann::json& value, int indent) {
  return writeJSON(value, indent);
}
Result<std::string> WriteJSON(const nlohmann::ordered_json& value, int indent) {
  return writeJSON(value, indent);
}
Status AppendJSON(std::string& out, const nlohmann::json& value, int indent, std::size_t depth) {
  return appendJSON(out, value, indent, depth);
}
Status AppendJSON(std::string& out, const nlohmann::ordered_json& value, int indent, std::size_t depth) {
  return appendJSON(out, value, indent, depth);
}

}  // namespace tovra::format
