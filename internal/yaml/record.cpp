/*
 * Converts single YAML nodes to C++ values for the record templates, judges repeated and unknown
 * keys, and words what goes wrong. A conversion that fails returns an error whose FindingDetail
 * holds the issue, its parameters and the bare problem. In a plain strict reading that error
 * travels up to the caller; in a collecting one a Scope has already put the entry's path and line
 * into the shared Collector, and Collect joins them with the detail into a Finding. Conversions
 * write their output only on success, which lets a failed field keep its value.
 */
#include "internal/yaml/record.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "internal/format/quote.h"
#include "internal/format/suggest.h"
#include "internal/format/utf8.h"
#include "internal/yaml/generic.h"
#include "internal/yaml/scalar.h"
#include "pkg/i18n/fill.h"

namespace tovra::yaml {
namespace {

using Params = std::map<std::string, std::string>;

// The finding a reading error stands for, beside the line and the problem.
class FindingDetail : public ParseErrorDetail {
 public:
  FindingDetail(int line, std::string problem, Issue issue, Params params, Error refusal)
      : ParseErrorDetail(line, std::move(problem)),
        issue_(issue),
        params_(std::move(params)),
        refusal_(std::move(refusal)) {}
  Issue issue() const { return issue_; }
  const Params& params() const { return params_; }
  const Error& refusal() const { return refusal_; }

 private:
  Issue issue_;
  Params params_;
  // Empty except in errors built by Decoder::Refuse.
  Error refusal_;
};

Error findingError(int line, Issue issue, Params params) {
  std::string message = i18n::Fill(TextOf(issue).format, params);
  Error plain = MakeError(line, message);
  return Error(plain.message(), std::make_shared<FindingDetail>(line, std::move(message), issue, std::move(params), Error()));
}

// The first max bytes of text, cut at a character's start.
std::string_view head(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = 0;
  // end always sits on a character's start and never passes max. With max 128, a two-byte
  // character starting at offset 127 would end at 129, so the cut falls at 127.
  while (end < text.size()) {
    std::size_t next = end + static_cast<std::size_t>(format::DecodeRune(text, end).size);
    if (next > max) break;
    end = next;
  }
  return text.substr(0, end);
}

// The typed value of a scalar, or none when its tag is one its text cannot
// satisfy (`!!int x`).
std::optional<ScalarValue> resolved(Node node) {
  Result<ScalarValue> v = Resolve(node);
  // The reason is dropped, since each caller words the failure for the type its field wants.
  if (!v.ok()) return std::nullopt;
  return std::move(v).value();
}

}  // namespace

std::string ShowValue(std::string_view text) {
  constexpr std::size_t kMaxRunes = 40;
  std::size_t end = 0;
  for (std::size_t runes = 0; end < text.size() && runes < kMaxRunes; ++runes) {
    end += static_cast<std::size_t>(format::DecodeRune(text, end).size);
  }
  // Quoting comes after the cut, so escapes neither count towards the 40 nor get split. The dots
  // go outside the closing quote, which tells them from dots in the value.
  std::string out = format::Quote(text.substr(0, end));
  if (end < text.size()) out += "...";
  return out;
}

std::string JoinKey(std::string_view path, std::string_view key) {
  constexpr std::size_t kMaxKey = 128;
  std::string out(path);
  if (!out.empty()) out += '.';
  std::string_view kept = head(key, kMaxKey);
  out += kept;
  if (kept.size() < key.size()) out += "...";
  return out;
}

std::string JoinItem(std::string_view path, std::size_t index) {
  return std::string(path) + "[" + std::to_string(index) + "]";
}

void Collector::Add(Finding finding) {
  // With a limit of 2, a third finding is dropped and cut_ becomes 1.
  if (findings_.size() >= limit_) {
    ++cut_;
  } else {
    findings_.push_back(std::move(finding));
  }
}

// Needs a collecting decoder, as collector_ is used unchecked. Only the old length of the path is
// saved, because an entry only appends to it: "services" (8 bytes) becomes "services.api", and the
// destructor cuts back to 8. Scopes must therefore end in the reverse order of their making.
Decoder::Scope::Scope(const Decoder& decoder, std::string_view key, int line) : collector_(decoder.collector_) {
  size_ = collector_->path_.size();
  line_ = collector_->line_;
  collector_->path_ = JoinKey(collector_->path_, key);
  collector_->line_ = line;
}

Decoder::Scope::Scope(const Decoder& decoder, std::size_t index, int line) : collector_(decoder.collector_) {
  size_ = collector_->path_.size();
  line_ = collector_->line_;
  collector_->path_ = JoinItem(collector_->path_, index);
  collector_->line_ = line;
}

Decoder::Scope::~Scope() {
  collector_->path_.resize(size_);
  collector_->line_ = line_;
}

// Needs a collecting decoder. Field and line come from the innermost live Scope, not from the
// error, so a finding points at the key even when its value starts on a later line. With no Scope
// alive they are "" and 0, meaning the whole document.
void Decoder::Collect(const Error& error) const {
  Finding f;
  f.field = collector_->path_;
  f.line = collector_->line_;
  // Asked before its base ParseErrorDetail, whose branch would keep the text but lose the issue,
  // params and refusal.
  if (const auto* d = error.detail<FindingDetail>()) {
    f.issue = d->issue();
    f.params = d->params();
    f.message = d->problem();
    f.refusal = d->refusal();
  } else if (const auto* p = error.detail<ParseErrorDetail>()) {
    f.message = p->problem();
  } else {
    f.message = error.message();
  }
  collector_->Add(std::move(f));
}

Error Decoder::ExpectedMapping(Node node) const {
  return findingError(node.line(), Issue::kExpectedMapping, {});
}

Error Decoder::ExpectedList(Node node) const {
  return findingError(node.line(), Issue::kExpectedList, {});
}

// Anything but a mapping is reported as a list, so callers must rule out scalars first.
Error Decoder::ExpectedSingleValue(Node node) const {
  if (node.is_mapping()) {
    return findingError(node.line(), Issue::kExpectedSingleValueGotMapping, {});
  }
  return findingError(node.line(), Issue::kExpectedSingleValueGotList, {});
}

// The refusal is kept whole inside the detail, so that Collect can hand it on in the Finding. Its
// message is copied out first because the refusal is moved last.
Error Decoder::Refuse(Node node, Error refusal) const {
  std::string message = refusal.message();
  Error plain = MakeError(node.line(), message);
  return Error(plain.message(), std::make_shared<FindingDetail>(node.line(), std::move(message), Issue::kRefused,
                                                                Params(), std::move(refusal)));
}

std::vector<int> Decoder::RepeatedKeys(Node mapping) const {
  std::vector<int> out;
  if (!strict()) return out;
  const std::size_t n = mapping.size();
  auto mark = [&](std::size_t later, std::size_t first) {
    if (out.empty()) out.assign(n, 0);
    out[later] = mapping.key(first).line();
  };
  // Up to 16 entries take at most 120 comparisons and need no hash table; larger mappings take one
  // hashed pass. Both ways a third writing of a key also points at the first, not the second.
  if (n <= 16) {
    for (std::size_t j = 1; j < n; ++j) {
      for (std::size_t i = 0; i < j; ++i) {
        if (mapping.key(i).text() == mapping.key(j).text()) {
          mark(j, i);
          break;
        }
      }
    }
  } else {
    std::unordered_map<std::string_view, std::size_t> seen;
    seen.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
      auto [it, inserted] = seen.try_emplace(mapping.key(j).text(), j);
      if (!inserted) mark(j, it->second);
    }
  }
  return out;
}

// When collecting, the finding is stored and OK is returned so that the caller goes on; the caller
// must itself skip the entry, or the later value would replace the first.
Status Decoder::Repeated(Node key, int first) const {
  std::string shown = ShowValue(key.text());
  Error error = findingError(key.line(), Issue::kRepeatedKey, {{"key", shown}, {"first", std::to_string(first)}});
  if (!collecting()) return error;
  Scope scope(*this, key.text(), key.line());
  Collect(error);
  return OkStatus();
}

Status Decoder::Unknown(Node key, const std::vector<std::string_view>& known) const {
  std::string shown = ShowValue(key.text());
  // Compares the raw key, as quotes and escapes would distort the likeness; an empty answer means
  // there is nothing to suggest.
  std::string_view suggestion = format::Closest(key.text(), known);
  Error error = suggestion.empty()
                    ? findingError(key.line(), Issue::kUnknownKey, {{"key", shown}})
                    : findingError(key.line(), Issue::kUnknownKeySuggestion,
                                   {{"key", shown}, {"suggestion", ShowValue(suggestion)}});
  if (!collecting()) return error;
  Scope scope(*this, key.text(), key.line());
  Collect(error);
  return OkStatus();
}

Status Decoder::String(Node node, std::string& out) const {
  if (!node.is_scalar()) return ExpectedSingleValue(node);
  std::optional<ScalarValue> v = resolved(node);
  // A tag the text cannot satisfy still says what the value was meant to be.
  if (!v) {
    v.emplace();
    // Only the type is set, to pick the message below: `!!bool x` is told as true or false, any
    // other unfit tag as a number.
    v->type = node.tag() == "!!bool" ? ScalarType::kBool : ScalarType::kInt;
  }
  switch (v->type) {
    case ScalarType::kNull:
      return OkStatus();
    case ScalarType::kString:
    case ScalarType::kBinary:
      out.assign(v->string());
      return OkStatus();
    case ScalarType::kBool:
      return findingError(node.line(), Issue::kExpectedTextGotTrueOrFalse, {});
    default:
      return findingError(node.line(), Issue::kExpectedTextGotNumber, {});
  }
}

Status Decoder::Bool(Node node, bool& out) const {
  if (!node.is_scalar()) return ExpectedSingleValue(node);
  std::optional<ScalarValue> v = resolved(node);
  if (v && v->type == ScalarType::kNull) return OkStatus();
  // A tag the text cannot satisfy ends in the same message as a value of another type.
  if (!v || v->type != ScalarType::kBool) {
    std::string shown = ShowValue(node.text());
    return findingError(node.line(), Issue::kExpectedTrueOrFalse, {{"value", shown}});
  }
  out = v->boolean;
  return OkStatus();
}

namespace {

// The error of a value that is no whole number in [min, max]: a whole number
// outside says the range.
Error notWholeNumber(Node node, bool whole, const std::string& min, const std::string& max) {
  std::string shown = ShowValue(node.text());
  if (whole) {
    return findingError(node.line(), Issue::kExpectedWholeNumberBetween, {{"min", min}, {"max", max}, {"value", shown}});
  }
  return findingError(node.line(), Issue::kExpectedWholeNumber, {{"value", shown}});
}

}  // namespace

// Each break leads to the shared error at the end, where whole picks the wording: 300 for an int8
// field names the range -128 to 127, while 2.5 is only told to be a whole number.
Status Decoder::Int(Node node, std::int64_t min, std::int64_t max, std::int64_t& out) const {
  if (!node.is_scalar()) return ExpectedSingleValue(node);
  std::optional<ScalarValue> v = resolved(node);
  bool whole = false;
  if (v) {
    switch (v->type) {
      case ScalarType::kNull:
        return OkStatus();
      case ScalarType::kInt:
        whole = true;
        if (v->int_value < min || v->int_value > max) break;
        out = v->int_value;
        return OkStatus();
      // Refused without a look at its value: this type is taken to lie above every int64 maximum.
      case ScalarType::kUint:
        whole = true;
        break;
      case ScalarType::kFloat: {
        // A whole float such as 8080.0 or 1e3 is taken; 2^63 itself is not.
        double f = v->float_value;
        whole = std::isfinite(f) && std::trunc(f) == f;
        // These bounds must hold before the cast, since converting a double outside the int64
        // range is undefined. The upper one is the negated minimum, exactly 2^63, because the
        // int64 maximum has no exact double. The caller's own max is compared after the cast, as
        // integers, where nothing is rounded.
        if (!whole || f < static_cast<double>(min) ||
            f >= -static_cast<double>(std::numeric_limits<std::int64_t>::min()))
          break;
        auto i = static_cast<std::int64_t>(f);
        if (i < min || i > max) break;
        out = i;
        return OkStatus();
      }
      default:
        break;
    }
  }
  return notWholeNumber(node, whole, std::to_string(min), std::to_string(max));
}

Status Decoder::Uint(Node node, std::uint64_t max, std::uint64_t& out) const {
  if (!node.is_scalar()) return ExpectedSingleValue(node);
  std::optional<ScalarValue> v = resolved(node);
  bool whole = false;
  if (v) {
    switch (v->type) {
      case ScalarType::kNull:
        return OkStatus();
      case ScalarType::kInt:
        whole = true;
        // The sign is tested first: cast to unsigned, -1 would become 18446744073709551615 and
        // pass for a uint64 field.
        if (v->int_value < 0 || static_cast<std::uint64_t>(v->int_value) > max) break;
        out = static_cast<std::uint64_t>(v->int_value);
        return OkStatus();
      case ScalarType::kUint:
        whole = true;
        if (v->uint_value > max) break;
        out = v->uint_value;
        return OkStatus();
      case ScalarType::kFloat: {
        double f = v->float_value;
        whole = std::isfinite(f) && std::trunc(f) == f;
        // The bound is 2^64, which a double holds exactly; it and anything above cannot be cast to
        // uint64.
        if (!whole || f < 0 || f >= 18446744073709551616.0) break;
        auto u = static_cast<std::uint64_t>(f);
        if (u > max) break;
        out = u;
        return OkStatus();
      }
      default:
        break;
    }
  }
  return notWholeNumber(node, whole, "0", std::to_string(max));
}

Status Decoder::Float(Node node, double& out) const {
  if (!node.is_scalar()) return ExpectedSingleValue(node);
  std::optional<ScalarValue> v = resolved(node);
  if (v && v->type == ScalarType::kNull) return OkStatus();
  if (!v || !v->is_number()) {
    std::string shown = ShowValue(node.text());
    return findingError(node.line(), Issue::kExpectedNumber, {{"value", shown}});
  }
  // Read for integers too, so Resolve has to set float_value for every type that is_number
  // accepts.
  out = v->float_value;
  return OkStatus();
}

Status Decoder::Generic(Node node, nlohmann::json& out) const {
  if (strict() && !node.is_scalar()) {
    // Built here rather than by ToJSON, so that repeated keys are judged and
    // the first of them stands.
    nlohmann::json tree = node.is_mapping() ? nlohmann::json::object() : nlohmann::json::array();
    const std::vector<int> repeated = node.is_mapping() ? RepeatedKeys(node) : std::vector<int>();
    for (std::size_t i = 0; i < node.size(); ++i) {
      Node key = node.is_mapping() ? node.key(i) : Node();
      if (!repeated.empty() && repeated[i] > 0) {
        TOVRA_TRY(Repeated(key, repeated[i]));
        continue;
      }
      nlohmann::json value;
      // DecodeEntry comes back to Generic for nested values, so repeated keys are judged at every
      // depth and findings carry the full path.
      Status status = node.is_mapping()
                          ? detail::DecodeEntry(node.value(i), value, *this, key.text(), key.line())
                          : detail::DecodeEntry(node.item(i), value, *this, i, node.item(i).line());
      if (!status.ok()) {
        if (!collecting()) return status;
        // The finding is already stored, so the entry is just left out. List items after it move
        // up in the tree, while findings keep the index from the document.
        continue;
      }
      if (node.is_mapping()) {
        tree[std::string(key.text())] = std::move(value);
      } else {
        tree.push_back(std::move(value));
      }
    }
    out = std::move(tree);
    return OkStatus();
  }
  TOVRA_ASSIGN_OR_RETURN(nlohmann::json v, ToJSON(node));
  out = std::move(v);
  return OkStatus();
}

std::map<std::string, int> FieldLines(Node root) {
  constexpr int kMaxLevels = 12;
  constexpr std::size_t kMaxEntries = 20'000;
  std::map<std::string, int> out;
  auto walk = [&](auto& self, Node node, const std::string& path, int level) -> void {
    if (level >= kMaxLevels || node.is_scalar()) return;
    // The entry limit is tested at each level, so a full map also stops the loops of the outer
    // calls.
    for (std::size_t i = 0; i < node.size() && out.size() < kMaxEntries; ++i) {
      std::string child = node.is_mapping() ? JoinKey(path, node.key(i).text()) : JoinItem(path, i);
      Node value = node.is_mapping() ? node.value(i) : node.item(i);
      int line = node.is_mapping() ? node.key(i).line() : value.line();
      if (!out.try_emplace(child, line).second) continue;  // a repeated key: the first counts
      self(self, value, child, level + 1);
    }
  };
  walk(walk, root, "", 0);
  return out;
}

}  // namespace tovra::yaml
