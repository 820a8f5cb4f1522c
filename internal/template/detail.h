// Internals shared by the engine's source files; not for callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/format/quote.h"
#include "internal/format/utf8.h"
#include "internal/template/node.h"
#include "internal/template/value.h"

namespace tovra::tpl::detail {

// ---- character classes ----

// UTF-8 decoding, printability and quoting are the format library's.
using format::Quote;

bool IsGraphicLetter(char32_t r);  // letters
bool IsDecimalDigit(char32_t r);   // decimal digits of any script

// format::DecodeRune(s, i) with U+FFFD as the rune of a byte that starts no
// well-formed sequence, as the language reads such bytes.
inline format::DecodedRune DecodeOrReplace(std::string_view s, size_t i) {
  format::DecodedRune d = format::DecodeRune(s, i);
  if (!d.valid) d.rune = format::kReplacementRune;
  return d;
}

// ---- literals and number syntax ----

// One character of a quoted literal, as in a "..." string or a '.' constant.
struct UnquotedChar {
  char32_t value;
  bool multibyte;
  std::string_view tail;
};
std::optional<UnquotedChar> UnquoteChar(std::string_view s, char quote);
// The value of a "...", '...' or `...` literal; nullopt on bad syntax.
std::optional<std::string> Unquote(std::string_view s);

enum class NumStatus { kOk, kSyntax, kRange };
// Integer literals with an optional base prefix (0x, 0o, 0b, 0) and digit
// separators; ParseInt also takes a sign.
NumStatus ParseUint(std::string_view s, uint64_t& out);
NumStatus ParseInt(std::string_view s, int64_t& out);
// Decimal and hexadecimal (0x...p...) floating-point literals.
NumStatus ParseFloat(std::string_view s, double& out);

// Appends v formatted with verb fmt ('e','E','f','F','g','G','x','X','b') and
// precision prec (-1: the fewest digits that read back exactly).
void AppendFloat(std::string& out, double v, char fmt, int prec);

// ---- fmt-style printing ----

// print: operands separated by spaces when neither side is a string. Each
// returns false, having stopped early, when the text grew past `limit` bytes.
bool Sprint(std::string& out, std::span<const Value> args, size_t limit = SIZE_MAX);
bool Sprintln(std::string& out, std::span<const Value> args, size_t limit = SIZE_MAX);
bool Sprintf(std::string& out, std::string_view format, std::span<const Value> args, size_t limit = SIZE_MAX);
// One value as an action prints it ("<no value>" for nil).
void PrintValue(std::string& out, const Value& v);
// The %v text of a value (nil is "<nil>").
void AppendV(std::string& out, const Value& v);
inline std::string VText(const Value& v) {
  std::string s;
  AppendV(s, v);
  return s;
}

// ---- the set of trees one parse produces ----

struct Tree {
  std::string_view name;
  const ListNode* root;
};

struct Options {
  bool missing_key_error;
  bool no_functions;
  bool keep_comments;
};

struct Set {
  Set();
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;

  std::pmr::monotonic_buffer_resource arena;
  std::string_view text;        // the source, copied into the arena
  std::string_view parse_name;  // the name errors show ("template: v:1: ...")
  Options options{};
  ArenaVector<const Tree*> trees;  // ascending by name

  const Tree* Find(std::string_view name) const;

 private:
  alignas(std::max_align_t) std::byte initial_[2048];
};

// Parses `text` as template `name` into `set` (whose options are already
// set): the main tree and every {{define}}d or {{block}} tree.
Status ParseInto(Set& set, std::string_view name, std::string_view text);

// Whether `name` is a built-in function.
bool IsBuiltin(std::string_view name);

}  // namespace tovra::tpl::detail
