#include "internal/client/records.h"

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
  if (!ok()) return nullptr;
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

void Reader::texts(const char* key, std::optional<std::vector<std::string>>& out) {
  const json* v = member(key, json::value_t::array);
  if (v == nullptr) return;
  std::vector<std::string> items;
  for (const auto& item : *v) {
    if (!item.is_string()) {
      fail(where_ + "." + key + " holds " + typeName(item) + ", not only strings");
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
      fail(where_ + "." + key + "." + k + " is " + typeName(item) + ", not a string");
      return;
    }
    out[k] = item.get<std::string>();
  }
}

Result<json> ParseJSON(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string what = e.what();
    if (auto close = what.find("] "); what.starts_with("[") && close != std::string::npos) what.erase(0, close + 2);
    return Error(what);
  }
}

namespace {

void readService(Reader& r, ServiceEntry& s) {
  r.text("name", s.Name);
  r.text("mode", s.Mode);
  r.text("image", s.Image);
  r.boolean("ready", s.Ready);
  r.text("url", s.URL);
  r.text("host", s.Host);
  r.text("waiting", s.Waiting);
}

void readVariable(Reader& r, VariableEntry& v) {
  r.text("service", v.Service);
  r.text("name", v.Name);
  r.text("value", v.Value);
  r.text("secret", v.Secret);
  r.text("from", v.From);
}

template <class T, class F>
ordered_json listJSON(const std::optional<std::vector<T>>& items, F convert) {
  if (!items) return nullptr;
  ordered_json out = ordered_json::array();
  for (const auto& item : *items) out.push_back(convert(item));
  return out;
}

}  // namespace

void read(Reader& r, Environment& e) {
  r.text("name", e.Name);
  r.text("workspace", e.Workspace);
  r.text("application", e.Application);
  r.text("owner", e.Owner);
  r.text("ref", e.Ref);
  r.text("phase", e.Phase);
  r.text("namespace", e.Namespace);
  r.text("previewUrl", e.PreviewURL);
  r.text("headerRule", e.HeaderRule);
  r.text("expiresAt", e.ExpiresAt);
  r.text("ttl", e.TTL);
  r.list("services", e.Services, readService);
  r.text("mode", e.Mode);
  r.text("commit", e.Commit);
  r.texts("problems", e.Problems);
  r.texts("profiles", e.Profiles);
  r.list("variables", e.Variables, readVariable);
}

ordered_json toJSON(const VariableEntry& v) {
  return ordered_json{{"service", v.Service}, {"name", v.Name}, {"value", v.Value}, {"secret", v.Secret},
                      {"from", v.From}};
}

ordered_json toJSON(const Environment& e) {
  ordered_json out = ordered_json::object();
  out["name"] = e.Name;
  out["workspace"] = e.Workspace;
  out["application"] = e.Application;
  out["owner"] = e.Owner;
  out["ref"] = e.Ref;
  out["phase"] = e.Phase;
  out["namespace"] = e.Namespace;
  out["previewUrl"] = e.PreviewURL;
  out["headerRule"] = e.HeaderRule;
  out["expiresAt"] = e.ExpiresAt;
  out["ttl"] = e.TTL;
  out["services"] = listJSON(e.Services, [](const ServiceEntry& s) {
    return ordered_json{{"name", s.Name}, {"mode", s.Mode}, {"image", s.Image}, {"ready", s.Ready},
                        {"url", s.URL},   {"host", s.Host}, {"waiting", s.Waiting}};
  });
  out["mode"] = e.Mode;
  out["commit"] = e.Commit;
  out["problems"] = listJSON(e.Problems, [](const std::string& s) { return ordered_json(s); });
  out["profiles"] = listJSON(e.Profiles, [](const std::string& s) { return ordered_json(s); });
  out["variables"] = listJSON(e.Variables, [](const VariableEntry& v) { return toJSON(v); });
  return out;
}

namespace {

ordered_json mapJSON(const std::map<std::string, std::string>& m) {
  ordered_json out = ordered_json::object();
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}

}  // namespace

ordered_json toJSON(const Build& b) {
  ordered_json out = ordered_json::object();
  if (!b.Context.empty()) out["context"] = b.Context;
  if (!b.Dockerfile.empty()) out["dockerfile"] = b.Dockerfile;
  if (!b.Target.empty()) out["target"] = b.Target;
  if (!b.Args.empty()) out["args"] = mapJSON(b.Args);
  return out;
}

ordered_json toJSON(const Override& o) {
  ordered_json out = ordered_json::object();
  out["name"] = o.Name;
  if (!o.Image.empty()) out["image"] = o.Image;
  if (!o.Env.empty()) out["env"] = mapJSON(o.Env);
  if (o.Build) out["build"] = toJSON(*o.Build);
  return out;
}

ordered_json toJSON(const std::vector<Override>& overrides) {
  if (overrides.empty()) return nullptr;
  ordered_json out = ordered_json::array();
  for (const auto& o : overrides) out.push_back(toJSON(o));
  return out;
}

ordered_json toJSON(const EnvironmentCreate& c) {
  ordered_json out = ordered_json::object();
  out["application"] = c.Application;
  out["workspace"] = c.Workspace;
  if (!c.Name.empty()) out["name"] = c.Name;
  if (!c.Ref.empty()) out["ref"] = c.Ref;
  if (!c.Overrides.empty()) out["overrides"] = toJSON(c.Overrides);
  if (!c.TTL.empty()) out["ttl"] = c.TTL;
  if (c.Terminal) out["terminal"] = true;
  if (!c.Profiles.empty()) out["profiles"] = c.Profiles;
  return out;
}

void read(Reader& r, Me& m) {
  r.text("id", m.ID);
  r.text("email", m.Email);
  r.boolean("admin", m.Admin);
  r.textMap("memberships", m.Memberships);
}

}  // namespace tovra::client
