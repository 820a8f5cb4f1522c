// The API's request and answer records. Answers are read leniently about
// members they do not know and strictly about the types of those they do;
// requests are written with the members in the order the API documents.
//
// The API's records live here rather than beside a command, and each names its JSON keys
// once, in a static JSONFields() that drives both its reading and its
// writing, so that no key can be read and then left out of what is written:
//
//   struct Registry {
//     std::string Name;
//     bool Default = false;
//     static constexpr auto JSONFields() {
//       return std::tuple{Key("name", &Registry::Name), Key("default", &Registry::Default)};
//     }
//   };
//
// read(Reader&, Registry&) reads every key (absent and null ones leave their
// field alone); toJSON(registry) writes every key in that order, an absent
// optional as null, or leaves out a key declared with KeyUnlessEmpty when
// its value is empty (an empty text or list, false, 0, an absent optional).
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/base/result.h"
#include "internal/base/traits.h"

namespace tovra::client {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// One JSON key of a record and the member it reads into and writes from.
template <class T, class M>
struct JSONKey {
  const char* key;
  M T::*member;
  bool unlessEmpty = false;  // written only when not empty
};

template <class T, class M>
constexpr JSONKey<T, M> Key(const char* key, M T::*member) {
  return {key, member, false};
}
template <class T, class M>
constexpr JSONKey<T, M> KeyUnlessEmpty(const char* key, M T::*member) {
  return {key, member, true};
}

template <class T>
concept HasJSONFields = requires { T::JSONFields(); };

class Reader;
template <HasJSONFields T>
void read(Reader& r, T& out);

namespace detail {
using tovra::IsOptional;
using tovra::IsStringMap;
using tovra::IsVector;
template <class>
inline constexpr bool kUnreadable = false;
}  // namespace detail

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
  // The member under key by the type of out: one of the above, or a record
  // with JSONFields, optional or in an optional list.
  template <class T>
  void field(const char* key, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
      text(key, out);
    } else if constexpr (std::is_same_v<T, bool>) {
      boolean(key, out);
    } else if constexpr (std::is_same_v<T, int64_t>) {
      integer(key, out);
    } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, std::optional<int32_t>>) {
      int32(key, out);
    } else if constexpr (std::is_same_v<T, std::optional<std::vector<int32_t>>>) {
      int32s(key, out);
    } else if constexpr (std::is_same_v<T, std::optional<std::vector<std::string>>>) {
      texts(key, out);
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
      textMap(key, out);
    } else if constexpr (detail::IsVector<T>::value) {
      // A list that is written even when empty reads as one that may be absent.
      std::optional<T> items;
      field(key, items);
      if (items) out = std::move(*items);
    } else if constexpr (detail::IsOptional<T>::value && HasJSONFields<typename T::value_type>) {
      object(key, out, [](Reader& r, typename T::value_type& v) { client::read(r, v); });
    } else if constexpr (detail::IsOptional<T>::value && detail::IsVector<typename T::value_type>::value) {
      using Item = typename T::value_type::value_type;
      static_assert(HasJSONFields<Item>, "a list is read as an optional list of texts, integers or records");
      list(key, out, [](Reader& r, Item& v) { client::read(r, v); });
    } else {
      static_assert(detail::kUnreadable<T>, "no reading for this type of member");
    }
  }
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

template <HasJSONFields T>
void read(Reader& r, T& out) {
  std::apply([&](const auto&... f) { (r.field(f.key, out.*(f.member)), ...); }, T::JSONFields());
}

namespace detail {

template <class T>
bool isEmpty(const T& v) {
  if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == T{};
  } else {
    return v.empty();
  }
}

template <class T>
ordered_json jsonOf(const T& v);

}  // namespace detail

template <HasJSONFields T>
ordered_json toJSON(const T& record) {
  ordered_json out = ordered_json::object();
  std::apply(
      [&](const auto&... f) {
        ((f.unlessEmpty && detail::isEmpty(record.*(f.member)) ? void() : void(out[f.key] = detail::jsonOf(record.*(f.member)))),
         ...);
      },
      T::JSONFields());
  return out;
}

namespace detail {

template <class T>
ordered_json jsonOf(const T& v) {
  if constexpr (IsOptional<T>::value) {
    return v ? jsonOf(*v) : ordered_json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    ordered_json out = ordered_json::array();
    for (const auto& item : v) out.push_back(jsonOf(item));
    return out;
  } else if constexpr (IsStringMap<T>::value) {
    ordered_json out = ordered_json::object();
    for (const auto& [key, item] : v) out[key] = jsonOf(item);
    return out;
  } else if constexpr (HasJSONFields<T>) {
    return toJSON(v);
  } else {
    return ordered_json(v);
  }
}

}  // namespace detail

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

// The same for records with JSONFields.
template <HasJSONFields T>
Result<T> Decode(const json& document, const char* what) {
  return Decode<T>(document, what, [](Reader& r, T& out) { read(r, out); });
}
template <HasJSONFields T>
Result<std::optional<std::vector<T>>> DecodeList(const json& document, const char* what) {
  return DecodeList<T>(document, what, [](Reader& r, T& out) { read(r, out); });
}

// ---- Environments ----

struct ServiceEntry {
  std::string Name, Mode, Image;
  bool Ready = false;
  std::string URL, Host, Waiting;

  static constexpr auto JSONFields() {
    return std::tuple{Key("name", &ServiceEntry::Name), Key("mode", &ServiceEntry::Mode),
                      Key("image", &ServiceEntry::Image), Key("ready", &ServiceEntry::Ready),
                      Key("url", &ServiceEntry::URL),   Key("host", &ServiceEntry::Host),
                      Key("waiting", &ServiceEntry::Waiting)};
  }
  friend bool operator==(const ServiceEntry&, const ServiceEntry&) = default;
};

struct VariableEntry {
  std::string Service, Name, Value, Secret, From;

  static constexpr auto JSONFields() {
    return std::tuple{Key("service", &VariableEntry::Service), Key("name", &VariableEntry::Name),
                      Key("value", &VariableEntry::Value), Key("secret", &VariableEntry::Secret),
                      Key("from", &VariableEntry::From)};
  }
  friend bool operator==(const VariableEntry&, const VariableEntry&) = default;
};

struct Environment {
  std::string Name, Workspace, Application, Owner, Ref, Phase, Namespace, PreviewURL, HeaderRule, ExpiresAt, TTL;
  // Absent (or null) and empty lists print differently.
  std::optional<std::vector<ServiceEntry>> Services;
  std::string Mode, Commit;
  std::optional<std::vector<std::string>> Problems;
  std::optional<std::vector<std::string>> Profiles;
  std::optional<std::vector<VariableEntry>> Variables;

  static constexpr auto JSONFields() {
    using E = Environment;
    return std::tuple{Key("name", &E::Name),          Key("workspace", &E::Workspace),
                      Key("application", &E::Application), Key("owner", &E::Owner),
                      Key("ref", &E::Ref),            Key("phase", &E::Phase),
                      Key("namespace", &E::Namespace), Key("previewUrl", &E::PreviewURL),
                      Key("headerRule", &E::HeaderRule), Key("expiresAt", &E::ExpiresAt),
                      Key("ttl", &E::TTL),            Key("services", &E::Services),
                      Key("mode", &E::Mode),          Key("commit", &E::Commit),
                      Key("problems", &E::Problems),  Key("profiles", &E::Profiles),
                      Key("variables", &E::Variables)};
  }
  friend bool operator==(const Environment&, const Environment&) = default;
};

struct Build {
  std::string Context, Dockerfile, Target;
  std::map<std::string, std::string> Args;

  static constexpr auto JSONFields() {
    return std::tuple{KeyUnlessEmpty("context", &Build::Context), KeyUnlessEmpty("dockerfile", &Build::Dockerfile),
                      KeyUnlessEmpty("target", &Build::Target), KeyUnlessEmpty("args", &Build::Args)};
  }
  friend bool operator==(const Build&, const Build&) = default;
};

struct Override {
  std::string Name;
  std::string Image;
  std::map<std::string, std::string> Env;
  std::optional<client::Build> Build;

  static constexpr auto JSONFields() {
    return std::tuple{Key("name", &Override::Name), KeyUnlessEmpty("image", &Override::Image),
                      KeyUnlessEmpty("env", &Override::Env), KeyUnlessEmpty("build", &Override::Build)};
  }
  friend bool operator==(const Override&, const Override&) = default;
};

// The overrides of a sync: null when there are none.
ordered_json toJSON(const std::vector<Override>& overrides);

struct EnvironmentCreate {
  std::string Application, Workspace, Name, Ref;
  std::vector<Override> Overrides;
  std::string TTL;
  bool Terminal = false;
  std::vector<std::string> Profiles;

  static constexpr auto JSONFields() {
    using C = EnvironmentCreate;
    return std::tuple{Key("application", &C::Application), Key("workspace", &C::Workspace),
                      KeyUnlessEmpty("name", &C::Name),    KeyUnlessEmpty("ref", &C::Ref),
                      KeyUnlessEmpty("overrides", &C::Overrides), KeyUnlessEmpty("ttl", &C::TTL),
                      KeyUnlessEmpty("terminal", &C::Terminal),   KeyUnlessEmpty("profiles", &C::Profiles)};
  }
  friend bool operator==(const EnvironmentCreate&, const EnvironmentCreate&) = default;
};

// ---- Pods ----

struct ContainerStatus {
  std::string Name;
  bool Init = false;
  int32_t Restarts = 0;
  std::string State, Reason;
  std::optional<int32_t> ExitCode;
  std::string LastReason;
  std::optional<int32_t> LastExitCode;

  static constexpr auto JSONFields() {
    using C = ContainerStatus;
    return std::tuple{Key("name", &C::Name),     Key("init", &C::Init),         Key("restarts", &C::Restarts),
                      Key("state", &C::State),   Key("reason", &C::Reason),     Key("exitCode", &C::ExitCode),
                      Key("lastReason", &C::LastReason), Key("lastExitCode", &C::LastExitCode)};
  }
  friend bool operator==(const ContainerStatus&, const ContainerStatus&) = default;
};

struct Pod {
  std::string Name, Role;
  std::optional<std::vector<ContainerStatus>> Status;

  static constexpr auto JSONFields() {
    return std::tuple{Key("name", &Pod::Name), Key("role", &Pod::Role), Key("status", &Pod::Status)};
  }
  friend bool operator==(const Pod&, const Pod&) = default;
};

// ---- Workspace resources ----

struct Registry {
  std::string Name, URL, AuthKind, RepositoryPrefix;
  bool InsecureSkipVerify = false;
  bool Default = false;
  bool CheckOK = false;
  std::string CheckMessage;

  static constexpr auto JSONFields() {
    using R = Registry;
    return std::tuple{Key("name", &R::Name),
                      Key("url", &R::URL),
                      Key("authKind", &R::AuthKind),
                      Key("repositoryPrefix", &R::RepositoryPrefix),
                      Key("insecureSkipVerify", &R::InsecureSkipVerify),
                      Key("default", &R::Default),
                      Key("checkOk", &R::CheckOK),
                      Key("checkMessage", &R::CheckMessage)};
  }
  friend bool operator==(const Registry&, const Registry&) = default;
};

struct RegistryTest {
  bool OK = false;
  std::string Message;
  bool Anonymous = false;

  static constexpr auto JSONFields() {
    return std::tuple{Key("ok", &RegistryTest::OK), Key("message", &RegistryTest::Message),
                      Key("anonymous", &RegistryTest::Anonymous)};
  }
  friend bool operator==(const RegistryTest&, const RegistryTest&) = default;
};

struct AppFolder {
  std::string Mode;

  static constexpr auto JSONFields() { return std::tuple{Key("mode", &AppFolder::Mode)}; }
  friend bool operator==(const AppFolder&, const AppFolder&) = default;
};

struct App {
  std::string Name;
  std::string Repository;
  std::optional<AppFolder> Tovra;

  static constexpr auto JSONFields() {
    return std::tuple{Key("name", &App::Name), KeyUnlessEmpty("repository", &App::Repository),
                      KeyUnlessEmpty("tovra", &App::Tovra)};
  }
  friend bool operator==(const App&, const App&) = default;
};

// One conclusion or open question of a repository scan, in both languages.
struct ScanReason {
  std::string Code, EN, AR, Path;

  static constexpr auto JSONFields() {
    return std::tuple{Key("code", &ScanReason::Code), Key("en", &ScanReason::EN), Key("ar", &ScanReason::AR),
                      Key("path", &ScanReason::Path)};
  }
  friend bool operator==(const ScanReason&, const ScanReason&) = default;
};

struct ScanService {
  std::string Name, Image, BuildContext, Dockerfile;
  std::optional<std::vector<int32_t>> Ports;
  bool Shared = false;
  std::string Language, Confidence;
  std::optional<std::vector<ScanReason>> Reasons;

  static constexpr auto JSONFields() {
    using S = ScanService;
    return std::tuple{Key("name", &S::Name),         Key("image", &S::Image),
                      Key("buildContext", &S::BuildContext), Key("dockerfile", &S::Dockerfile),
                      Key("ports", &S::Ports),       Key("shared", &S::Shared),
                      Key("language", &S::Language), Key("confidence", &S::Confidence),
                      Key("reasons", &S::Reasons)};
  }
  friend bool operator==(const ScanService&, const ScanService&) = default;
};

struct ScanEntrypoint {
  std::string Service;
  int32_t Port = 0;

  static constexpr auto JSONFields() {
    return std::tuple{Key("service", &ScanEntrypoint::Service), Key("port", &ScanEntrypoint::Port)};
  }
  friend bool operator==(const ScanEntrypoint&, const ScanEntrypoint&) = default;
};

// The platform's proposal for deploying a connected repository. Lists the
// server sent as null, or left out, stay absent: the JSON form writes them
// as null.
struct ScanProposal {
  std::string Kind, Path, Confidence;
  std::optional<std::vector<ScanService>> Services;
  std::optional<ScanEntrypoint> Entrypoint;
  std::optional<std::vector<ScanReason>> Reasons, Questions;

  static constexpr auto JSONFields() {
    using P = ScanProposal;
    return std::tuple{Key("kind", &P::Kind),         Key("path", &P::Path),       Key("confidence", &P::Confidence),
                      Key("services", &P::Services), Key("entrypoint", &P::Entrypoint),
                      Key("reasons", &P::Reasons),   Key("questions", &P::Questions)};
  }
  friend bool operator==(const ScanProposal&, const ScanProposal&) = default;
};

// ---- Sign-in ----

struct Me {
  std::string ID, Email;
  bool Admin = false;
  std::map<std::string, std::string> Memberships;

  static constexpr auto JSONFields() {
    return std::tuple{Key("id", &Me::ID), Key("email", &Me::Email), Key("admin", &Me::Admin),
                      Key("memberships", &Me::Memberships)};
  }
  friend bool operator==(const Me&, const Me&) = default;
};

}  // namespace tovra::client
