// Helpers shared by the commands on a workspace's resources (env, secret, app,
// registry) and by logs: the workspace a request needs, JSON
// output that reports a failed write, and a reader for the answer records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/client/records.h"
#include "internal/cmd/session.h"

namespace tovra::cmd {

// The current workspace; the noworkspace message when none is set.
Result<std::string> requireWorkspace(const Session& session);

// "/workspaces/WORKSPACE" with the workspace as one escaped path segment.
std::string workspacePath(const std::string& workspace);

// value as JSON indented by two spaces and a newline on standard output.
// Unlike printJSON, a stream that refuses the text is an error.
Status writeJSON(const Session& session, const client::ordered_json& value);

// The error of a write that standard output refused, from errno as the write
// left it.
Error writeError(int savedErrno);

// Reads the members of one JSON object into a record. Absent and null members
// leave their field alone; a member of another type, or an integer outside the
// 32-bit range, fails the whole reading, which names the member:
// "pods[0].status[1].restarts is a string, not an integer".
class Fields {
 public:
  Fields(const client::json& value, std::string where) : value_(value), where_(std::move(where)) {}

  void text(const char* key, std::string& out);
  void boolean(const char* key, bool& out);
  void int32(const char* key, int32_t& out);
  void int32(const char* key, std::optional<int32_t>& out);
  void int32s(const char* key, std::optional<std::vector<int32_t>>& out);
  void texts(const char* key, std::optional<std::vector<std::string>>& out);

  template <class T, class F>
  void object(const char* key, std::optional<T>& out, F read) {
    const client::json* v = member(key, client::json::value_t::object);
    if (v == nullptr) return;
    T record;
    Fields inner(*v, where_ + "." + key);
    read(inner, record);
    take(inner);
    if (ok()) out = std::move(record);
  }

  template <class T, class F>
  void list(const char* key, std::optional<std::vector<T>>& out, F read) {
    const client::json* v = member(key, client::json::value_t::array);
    if (v == nullptr) return;
    auto items = readItems<T>(*v, where_ + "." + key, read);
    if (ok()) out = std::move(items);
  }

  // The records of a JSON array, each read by read(Fields&, T&).
  template <class T, class F>
  std::vector<T> readItems(const client::json& array, const std::string& at, F read) {
    std::vector<T> items;
    items.reserve(array.size());
    for (size_t i = 0; i < array.size() && ok(); ++i) {
      const client::json& item = array[i];
      std::string place = at + "[" + std::to_string(i) + "]";
      if (!item.is_object()) {
        fail(place + " is " + client::Reader::typeName(item) + ", not an object");
        break;
      }
      T record;
      Fields inner(item, std::move(place));
      read(inner, record);
      take(inner);
      items.push_back(std::move(record));
    }
    return items;
  }

  bool ok() const { return error_.empty(); }
  Status status() const { return ok() ? OkStatus() : Status(Error(error_)); }
  void fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
  }

 private:
  const client::json* member(const char* key, client::json::value_t type);
  std::optional<int32_t> toInt32(const client::json& v, const std::string& place);
  void take(const Fields& inner) {
    if (!inner.ok()) fail(inner.error_);
  }

  const client::json& value_;
  std::string where_;
  std::string error_;
};

// An answer that must be one JSON object, read by read(Fields&, T&).
template <class T, class F>
Result<T> decodeRecord(const client::json& answer, const char* what, F read) {
  if (!answer.is_object()) return Error("cannot read " + client::Reader::typeName(answer) + " as " + what);
  T record;
  Fields fields(answer, what);
  read(fields, record);
  if (!fields.ok()) return fields.status().error();
  return record;
}

// An answer that must be a JSON array of objects; null gives no list.
template <class T, class F>
Result<std::optional<std::vector<T>>> decodeList(const client::json& answer, const char* what, F read) {
  if (answer.is_null()) return std::optional<std::vector<T>>();
  if (!answer.is_array()) return Error("cannot read " + client::Reader::typeName(answer) + " as " + what);
  Fields fields(answer, what);
  auto items = fields.readItems<T>(answer, what, read);
  if (!fields.ok()) return fields.status().error();
  return std::optional(std::move(items));
}

// A list as JSON: null when the server sent none.
template <class T, class F>
client::ordered_json listJSON(const std::optional<std::vector<T>>& items, F convert) {
  if (!items) return nullptr;
  client::ordered_json out = client::ordered_json::array();
  for (const auto& item : *items) out.push_back(convert(item));
  return out;
}

}  // namespace tovra::cmd
