// The API's request and answer records. Answers are read leniently about
// members they do not know and strictly about the types of those they do;
// requests are written with the members in the order the API documents.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/base/result.h"

namespace tovra::client {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Reads members of a JSON object into fields. Absent and null members leave
// their field alone; the first member of the wrong type, or an integer outside
// the field's range, makes the whole reading fail, naming the member:
// "pods[0].status[1].restarts is a string, not an integer".
class Reader {
 public:
  Reader(const json& value, std::string where) : value_(value), where_(std::move(where)) {}

  void text(const char* key, std::string& out);
  void boolean(const char* key, bool& out);
  void integer(const char* key, int64_t& out);
  void int32(const char* key, int32_t& out);
  void int32(const char* key, std::optional<int32_t>& out);
  void int32s(const char* key, std::optional<std::vector<int32_t>>& out);
  void texts(const char* key, std::optional<std::vector<std::string>>& out);
  void textMap(const char* key, std::map<std::string, std::string>& out);
  // A nested value handed to read (absent and null leave out untouched).
  template <class T, class F>
  void object(const char* key, std::optional<T>& out, F read) {
    const json* v = member(key, json::value_t::object);
    if (v == nullptr) return;
    T record;
    Reader inner(*v, where_ + "." + key);
    read(inner, record);
    take(inner);
    if (ok()) out = std::move(record);
  }
  template <class T, class F>
  void list(const char* key, std::optional<std::vector<T>>& out, F read) {
    const json* v = member(key, json::value_t::array);
    if (v == nullptr) return;
    auto items = readItems<T>(*v, where_ + "." + key, read);
    if (ok()) out = std::move(items);
  }
  // Each record of the list under key, read by read(Reader&, T&) and handed
  // to use(T&&) one at a time, so that no list of records need be held;
  // false when the member is absent or null.
  template <class T, class F, class U>
  bool each(const char* key, F read, U use) {
    const json* v = member(key, json::value_t::array);
    if (v == nullptr) return false;
    eachItem<T>(*v, where_ + "." + key, read, use);
    return true;
  }
  // The records of a JSON array, each read by read(Reader&, T&); at names
  // the array in messages.
  template <class T, class F>
  std::vector<T> readItems(const json& array, const std::string& at, F read) {
    std::vector<T> items;
    items.reserve(array.size());
    eachItem<T>(array, at, read, [&items](T&& record) { items.push_back(std::move(record)); });
    return items;
  }
  template <class T, class F, class U>
  void eachItem(const json& array, const std::string& at, F read, U use) {
    for (size_t i = 0; i < array.size() && ok(); ++i) {
      const json& item = array[i];
      std::string place = at + "[" + std::to_string(i) + "]";
      if (!item.is_object()) {
        fail(place + " is " + typeName(item) + ", not an object");
        break;
      }
      T record;
      Reader inner(item, std::move(place));
      read(inner, record);
      take(inner);
      if (ok()) use(std::move(record));
    }
  }

  // The member when present, not null and of the given type; records a
  // failure for another type.
  const json* member(const char* key, json::value_t type);
  const std::string& where() const { return where_; }

  bool ok() const { return error_.empty(); }
  Status status() const { return ok() ? OkStatus() : Status(Error(error_)); }
  void fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
  }
  static std::string typeName(const json& v);

 private:
  // v as a 32-bit integer; records a failure, naming place, for anything else.
  std::optional<int32_t> toInt32(const json& v, const std::string& place);
  void take(const Reader& inner) {
    if (!inner.ok()) fail(inner.error_);
  }

  const json& value_;
  std::string where_;
  std::string error_;
};

// Parses text as JSON; fails with the parser's message, when arrays and
// objects nest deeper than maxDepth, when one holds more than 100,000 items,
// or when the tree would take more than 16 bytes of memory for each byte of
// text (beyond a fixed 8 MiB). A number beyond the range of a double
// becomes a binary value (which Reader takes for a number of the wrong type),
// so that it fails only a member that is read.
Result<json> ParseJSON(std::string_view text, std::size_t maxDepth = 512);

// text with each number outside strings replaced by what number makes of it.
std::string MapNumbers(std::string_view text, const std::function<std::string(std::string_view)>& number);

// Whether value holds, at any depth, a number that ParseJSON could not keep.
bool HoldsOverflow(const json& value);

// Decodes a JSON document into a record whose reading is read(Reader&, T&).
// The document must be an object.
template <class T, class F>
Result<T> Decode(const json& document, const char* what, F read) {
  if (!document.is_object()) {
    return Error("cannot read " + Reader::typeName(document) + " as " + what);
  }
  T record;
  Reader reader(document, what);
  read(reader, record);
  if (!reader.ok()) return reader.status().error();
  return record;
}

// Decodes a JSON array of objects into records read by read(Reader&, T&);
// null gives no list.
template <class T, class F>
Result<std::optional<std::vector<T>>> DecodeList(const json& document, const char* what, F read) {
  if (document.is_null()) return std::optional<std::vector<T>>();
  if (!document.is_array()) return Error("cannot read " + Reader::typeName(document) + " as " + what);
  Reader reader(document, what);
  auto items = reader.readItems<T>(document, what, read);
  if (!reader.ok()) return reader.status().error();
  return std::optional(std::move(items));
}

struct ServiceEntry {
  std::string Name, Mode, Image;
  bool Ready = false;
  std::string URL, Host, Waiting;
};

struct VariableEntry {
  std::string Service, Name, Value, Secret, From;
};

struct Environment {
  std::string Name, Workspace, Application, Owner, Ref, Phase, Namespace, PreviewURL, HeaderRule, ExpiresAt, TTL;
  // Absent (or null) and empty lists print differently.
  std::optional<std::vector<ServiceEntry>> Services;
  std::string Mode, Commit;
  std::optional<std::vector<std::string>> Problems;
  std::optional<std::vector<std::string>> Profiles;
  std::optional<std::vector<VariableEntry>> Variables;
};

void read(Reader& r, Environment& e);
ordered_json toJSON(const Environment& e);
ordered_json toJSON(const VariableEntry& v);

struct Build {
  std::string Context, Dockerfile, Target;
  std::map<std::string, std::string> Args;
};

struct Override {
  std::string Name;
  std::string Image;
  std::map<std::string, std::string> Env;
  std::optional<client::Build> Build;
};

struct EnvironmentCreate {
  std::string Application, Workspace, Name, Ref;
  std::vector<Override> Overrides;
  std::string TTL;
  bool Terminal = false;
  std::vector<std::string> Profiles;
};

ordered_json toJSON(const Build& b);
ordered_json toJSON(const Override& o);
ordered_json toJSON(const std::vector<Override>& overrides);  // null when empty
ordered_json toJSON(const EnvironmentCreate& c);

struct Me {
  std::string ID, Email;
  bool Admin = false;
  std::map<std::string, std::string> Memberships;
};

void read(Reader& r, Me& m);

}  // namespace tovra::client
