#include "internal/client/records.h"

#include "internal/format/safe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tovra::client {

std::string Reader::typeName(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "a number";
  }
}

const json* Reader::member(const char* key, json::value_t type) {
  if (!ok() || !value_.is_object()) return nullptr;
  auto it = value_.find(key);
  if (it == value_.end() || it->is_null()) return nullptr;
  bool matches = it->type() == type || (type == json::value_t::number_integer && it->is_number_integer());
  if (!matches) {
    static const char* names[] = {"null", "an object", "an array", "a string", "a boolean", "a number"};
    const char* want = type == json::value_t::number_integer ? "an integer" : names[static_cast<int>(type)];
    fail(where_ + "." + key + " is " + typeName(*it) + ", not " + want);
    return nullptr;
  }
  return &*it;
}

void Reader::text(const char* key, std::string& out) {
  if (const json* v = member(key, json::value_t::string)) out = v->get_ref<const std::string&>();
}

void Reader::boolean(const char* key, bool& out) {
  if (const json* v = member(key, json::value_t::boolean)) out = v->get<bool>();
}

void Reader::integer(const char* key, int64_t& out) {
  if (const json* v = member(key, json::value_t::number_integer)) {
    if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      fail(where_ + "." + key + " is out of range");
      return;
    }
    out = v->get<int64_t>();
  }
}

std::optional<int32_t> Reader::toInt32(const json& v, const std::string& place) {
  if (!v.is_number_integer()) {
    fail(place + " is " + typeName(v) + ", not an integer");
    return std::nullopt;
  }
  bool inRange = v.is_number_unsigned()
                     ? v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                     : v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                           v.get<int64_t>() <= std::numeric_limits<int32_t>::max();
  if (!inRange) {
    fail(place + " is out of range");
    return std::nullopt;
  }
  return static_cast<int32_t>(v.get<int64_t>());
}

void Reader::int32(const char* key, int32_t& out) {
  if (const json* v = member(key, json::value_t::number_integer)) {
    if (auto n = toInt32(*v, where_ + "." + key)) out = *n;
  }
}

void Reader::int32(const char* key, std::optional<int32_t>& out) {
  if (const json* v = member(key, json::value_t::number_integer)) {
    if (auto n = toInt32(*v, where_ + "." + key)) out = *n;
  }
}

void Reader::int32s(const char* key, std::optional<std::vector<int32_t>>& out) {
  const json* v = member(key, json::value_t::array);
  if (v == nullptr) return;
  std::vector<int32_t> items;
  for (size_t i = 0; i < v->size(); ++i) {
    auto n = toInt32((*v)[i], where_ + "." + key + "[" + std::to_string(i) + "]");
    if (!n) return;
    items.push_back(*n);
  }
  out = std::move(items);
}

void Reader::texts(const char* key, std::optional<std::vector<std::string>>& out) {
  const json* v = member(key, json::value_t::array);
  if (v == nullptr) return;
  std::vector<std::string> items;
  for (size_t i = 0; i < v->size(); ++i) {
    const json& item = (*v)[i];
    if (!item.is_string()) {
      fail(where_ + "." + key + "[" + std::to_string(i) + "] is " + typeName(item) + ", not a string");
      return;
    }
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
}

void Reader::textMap(const char* key, std::map<std::string, std::string>& out) {
  const json* v = member(key, json::value_t::object);
  if (v == nullptr) return;
  for (const auto& [k, item] : v->items()) {
    if (!item.is_string()) {
      // The key is the server's: shown escaped, as any text from outside.
      fail(where_ + "." + key + "." + format::SafeText(k) + " is " + typeName(item) + ", not a string");
      return;
    }
    out[k] = item.get<std::string>();
  }
}

namespace {

// Stands, in a text made for a second reading, for a number that no double
// can hold; such numbers become binary values, which no JSON text can make.
constexpr std::string_view kOverflow = "-0.0E-0000000000000000000000";

// The parser's message by place and kind only: without the library's
// "[json.exception.parse_error.101] " tag, and without the text it last read,
// which is the server's (raw, and as long as the server likes).
std::string withoutTag(std::string what) {
  if (auto close = what.find("] "); what.starts_with("[") && close != std::string::npos) what.erase(0, close + 2);
  constexpr std::string_view kLastRead = "; last read: '";
  if (auto read = what.find(kLastRead); read != std::string::npos) {
    auto expected = what.rfind("'; expected ");
    what = what.substr(0, read) + (expected != std::string::npos && expected >= read + kLastRead.size() - 1
                                       ? what.substr(expected + 1)
                                       : std::string());
  }
  return what;
}

constexpr std::size_t kMaxListItems = 100000;
// The memory the tree of a text may take: so much for each byte of it, and a
// fixed allowance so that no small text is ever refused. Text that real
// records are made of costs a few bytes per byte; only one made of nothing
// but tiny values ({}, [], 0, "") reaches the limit.
constexpr std::size_t kCostPerByte = 16;
constexpr std::size_t kFreeCost = 8 * 1024 * 1024;

// What a value of the tree costs in memory besides its text, roughly as the
// library lays it out: the value itself, and the allocation of a container
// or of a string too long to be held inside the value.
constexpr std::size_t kValueCost = sizeof(json);
constexpr std::size_t kObjectCost = sizeof(json::object_t) + 16;
constexpr std::size_t kArrayCost = sizeof(json::array_t) + 16;
constexpr std::size_t kMemberCost = sizeof(json::object_t::value_type) + 48;  // a map node

std::size_t textCost(const std::string& text) { return text.size() > 15 ? text.size() + 17 : 0; }

// Builds the tree as the library's own reader does, refusing to go deeper
// than the limit, to hold more than kMaxListItems in one list or object, or
// to cost more memory than the budget; turns the overflow mark into a binary
// value.
class BoundedReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  BoundedReader(json& root, std::size_t maxDepth, bool marks, std::size_t budget)
      : dom_(root, true), maxDepth_(maxDepth), marks_(marks), budget_(budget) {}

  bool null() { return item(kValueCost) && dom_.null(); }
  bool boolean(bool v) { return item(kValueCost) && dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return item(kValueCost) && dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return item(kValueCost) && dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& text) {
    if (!item(kValueCost)) return false;
    if (marks_ && text == kOverflow) {
      binary_t none;
      return dom_.binary(none);
    }
    return dom_.number_float(v, text);
  }
  bool string(string_t& v) { return item(kValueCost + textCost(v)) && dom_.string(v); }
  bool binary(binary_t& v) { return item(kValueCost) && dom_.binary(v); }
  bool start_object(std::size_t n) { return item(kValueCost + kObjectCost) && deeper(false) && dom_.start_object(n); }
  // A member counts once, at its key.
  bool key(string_t& k) { return count(kMemberCost + textCost(k)) && dom_.key(k); }
  bool end_object() {
    open_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return item(kValueCost + kArrayCost) && deeper(true) && dom_.start_array(n); }
  bool end_array() {
    open_.pop_back();
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    error = withoutTag(e.what());
    errorId = e.id;
    return false;
  }

  std::string error;
  int errorId = 0;
  bool tooDeep = false;
  bool tooLong = false;    // a list or object with more than kMaxListItems
  bool tooCostly = false;  // past the memory budget

 private:
  struct Open {
    bool array;
    std::size_t items = 0;
  };

  bool deeper(bool array) {
    if (open_.size() >= maxDepth_) {
      tooDeep = true;
      return false;
    }
    open_.push_back({array});
    return true;
  }
  // A value; inside an object its member was counted at the key.
  bool item(std::size_t cost) {
    if (!open_.empty() && !open_.back().array) return spend(cost);
    return count(cost);
  }
  bool count(std::size_t cost) {
    if (!open_.empty() && ++open_.back().items > kMaxListItems) {
      tooLong = true;
      return false;
    }
    return spend(cost);
  }
  bool spend(std::size_t cost) {
    spent_ += cost;
    if (spent_ <= budget_) return true;
    tooCostly = true;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::size_t maxDepth_;
  bool marks_;
  std::size_t budget_;
  std::size_t spent_ = 0;
  std::vector<Open> open_;
};

// text with every number that overflows a double replaced by the mark.
std::string markOverflows(std::string_view text) {
  return MapNumbers(text, [](std::string_view number) {
    std::string token(number);
    return std::isinf(std::strtod(token.c_str(), nullptr)) ? std::string(kOverflow) : token;
  });
}

Result<json> parseBounded(std::string_view text, std::size_t maxDepth, bool marks, int& errorId) {
  json root;
  BoundedReader reader(root, maxDepth, marks, kCostPerByte * text.size() + kFreeCost);
  try {
    json::sax_parse(text, &reader);
  } catch (const json::exception& e) {
    errorId = e.id;
    return Error(withoutTag(e.what()));
  }
  if (reader.tooDeep) return Error("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
  if (reader.tooLong) return Error("JSON holds a list or object of more than 100,000 items");
  if (reader.tooCostly) {
    return Error("JSON holds too many values for its size: more than " + std::to_string(kCostPerByte) +
                 " bytes of memory for each of its bytes");
  }
  errorId = reader.errorId;
  if (!reader.error.empty()) return Error(reader.error);
  return root;
}

}  // namespace

std::string MapNumbers(std::string_view text, const std::function<std::string(std::string_view)>& number) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '"') {
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t j = i;
      while (j < text.size() && std::string_view("+-0123456789.eE").find(text[j]) != std::string_view::npos) ++j;
      out += number(text.substr(i, j - i));
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

Result<json> ParseJSON(std::string_view text, std::size_t maxDepth) {
  int errorId = 0;
  auto parsed = parseBounded(text, maxDepth, false, errorId);
  // 406: a number beyond the range of a double. Read again with such numbers
  // marked, so that only a member a record reads can fail on one.
  if (!parsed.ok() && errorId == 406) return parseBounded(markOverflows(text), maxDepth, true, errorId);
  return parsed;
}

bool HoldsOverflow(const json& value) {
  if (value.is_binary()) return true;
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (HoldsOverflow(item)) return true;
    }
  }
  return false;
}

ordered_json toJSON(const std::vector<Override>& overrides) {
  if (overrides.empty()) return nullptr;
  return detail::jsonOf(overrides);
}

}  // namespace tovra::client
