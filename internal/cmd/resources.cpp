#include "internal/cmd/resources.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "internal/format/json.h"
#include "internal/net/http.h"
#include "internal/ui/printer.h"

namespace tovra::cmd {

using client::json;

Result<std::string> requireWorkspace(const Session& session) {
  if (session.config.Workspace.empty()) return Error(std::string(session.printer.T("noworkspace")));
  return session.config.Workspace;
}

std::string workspacePath(const std::string& workspace) { return "/workspaces/" + net::PathEscape(workspace); }

Error writeError(int savedErrno) {
  if (savedErrno == 0) return Error("write standard output: the stream refused the text");
  return Error(std::string("write standard output: ") + std::strerror(savedErrno));
}

Status writeJSON(const Session& session, const client::ordered_json& value) {
  std::string text;
  TOVRA_TRY(format::AppendJSON(text, value, 2));
  text += '\n';
  std::ostream& out = *session.ctx.out;
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) return writeError(errno);
  return OkStatus();
}

const json* Fields::member(const char* key, json::value_t type) {
  if (!ok() || !value_.is_object()) return nullptr;
  auto it = value_.find(key);
  if (it == value_.end() || it->is_null()) return nullptr;
  bool matches = type == json::value_t::number_integer ? it->is_number_integer() : it->type() == type;
  if (!matches) {
    const char* want = "an integer";
    switch (type) {
      case json::value_t::string: want = "a string"; break;
      case json::value_t::boolean: want = "a boolean"; break;
      case json::value_t::array: want = "an array"; break;
      case json::value_t::object: want = "an object"; break;
      default: break;
    }
    fail(where_ + "." + key + " is " + client::Reader::typeName(*it) + ", not " + want);
    return nullptr;
  }
  return &*it;
}

std::optional<int32_t> Fields::toInt32(const json& v, const std::string& place) {
  if (!v.is_number_integer()) {
    fail(place + " is " + client::Reader::typeName(v) + ", not an integer");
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

void Fields::text(const char* key, std::string& out) {
  if (const json* v = member(key, json::value_t::string)) out = v->get_ref<const std::string&>();
}

void Fields::boolean(const char* key, bool& out) {
  if (const json* v = member(key, json::value_t::boolean)) out = v->get<bool>();
}

void Fields::int32(const char* key, int32_t& out) {
  if (const json* v = member(key, json::value_t::number_integer)) {
    if (auto n = toInt32(*v, where_ + "." + key)) out = *n;
  }
}

void Fields::int32(const char* key, std::optional<int32_t>& out) {
  if (const json* v = member(key, json::value_t::number_integer)) {
    if (auto n = toInt32(*v, where_ + "." + key)) out = *n;
  }
}

void Fields::int32s(const char* key, std::optional<std::vector<int32_t>>& out) {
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

void Fields::texts(const char* key, std::optional<std::vector<std::string>>& out) {
  const json* v = member(key, json::value_t::array);
  if (v == nullptr) return;
  std::vector<std::string> items;
  for (size_t i = 0; i < v->size(); ++i) {
    const json& item = (*v)[i];
    if (!item.is_string()) {
      fail(where_ + "." + key + "[" + std::to_string(i) + "] is " + client::Reader::typeName(item) + ", not a string");
      return;
    }
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
}

}  // namespace tovra::cmd
