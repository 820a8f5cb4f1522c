// The values a template works on: strings, booleans, integers, floats,
// complex numbers (only from literals such as 2i), nil, string-keyed maps
// (ranged in key order), lists, and objects whose named members are plain
// fields or computed methods that may fail.
//
// A Value is small and cheap to copy: strings, maps, lists and objects are
// either borrowed (the caller keeps them alive for as long as the value is
// used, typically the data of one execution) or shared through a reference
// count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::tpl {

class Object;
class Value;

// Keys are compared byte by byte, so ranging over a map visits keys in
// ascending byte order.
using Map = std::map<std::string, Value, std::less<>>;
using List = std::vector<Value>;

enum class Kind : uint8_t {
  kNil,  // nil, or "no value" (a missing key when missing keys are not errors)
  kBool,
  kInt,   // signed integer of one of the signed IntTypes
  kUint,  // unsigned integer of one of the unsigned IntTypes
  kFloat,
  kComplex,
  kString,
  kMap,
  kList,
  kObject,
};

// The integer's declared type. It shows in messages ("can't evaluate field
// X in type int32", "%!s(int32=8080)") and decides signed against unsigned
// comparison; every integer is stored in 64 bits.
enum class IntType : uint8_t {
  kInt,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint,
  kUint8,
  kUint16,
  kUint32,
  kUint64,
};

class Value {
 public:
  Value() = default;  // nil

  static Value Bool(bool b);
  // `type` must be a signed type.
  static Value Int(int64_t v, IntType type = IntType::kInt);
  // `type` must be an unsigned type.
  static Value Uint(uint64_t v, IntType type = IntType::kUint);
  static Value Float(double v);
  static Value Complex(double real, double imag);
  // An owned copy of the text.
  static Value String(std::string s);
  // Borrowed text: it must outlive every use of the value.
  static Value StringView(std::string_view s);
  static Value Of(std::shared_ptr<const Map> map);
  static Value Of(std::shared_ptr<const List> list);
  static Value Of(std::shared_ptr<const Object> object);
  // Borrowed containers and objects: they must outlive every use of the value.
  static Value MapView(const Map& map);
  static Value ListView(const List& list);
  static Value ObjectView(const Object& object);

  Kind kind() const { return kind_; }
  bool is_nil() const { return kind_ == Kind::kNil; }
  IntType int_type() const { return int_type_; }

  // Accessors; each requires the matching kind.
  bool AsBool() const { return d_.b; }
  int64_t AsInt() const { return d_.i; }
  uint64_t AsUint() const { return d_.u; }
  double AsFloat() const { return d_.f; }
  double Real() const { return d_.c.re; }
  double Imag() const { return d_.c.im; }
  std::string_view AsString() const { return {d_.s.p, d_.s.n}; }
  const Map& AsMap() const { return *static_cast<const Map*>(d_.ptr); }
  const List& AsList() const { return *static_cast<const List*>(d_.ptr); }
  const Object& AsObject() const { return *static_cast<const Object*>(d_.ptr); }

  // Bytes [from, to) of a string value, sharing its storage.
  Value Substring(size_t from, size_t to) const;

  // The type's name as messages show it: "string", "int", "int32",
  // "float64", "map[string]interface {}", an object's TypeName, ...
  std::string_view TypeName() const;

 private:
  Kind kind_ = Kind::kNil;
  IntType int_type_ = IntType::kInt;
  union Data {
    bool b;
    int64_t i;
    uint64_t u;
    double f;
    struct {
      double re, im;
    } c;
    struct {
      const char* p;
      size_t n;
    } s;
    const void* ptr;
  } d_{};
  std::shared_ptr<const void> hold_;  // keeps owned text, containers and objects alive
};

// What an object answers for one member name.
struct Member {
  enum class Kind : uint8_t {
    kNone,    // no such member
    kField,   // a plain value; giving it arguments is an error
    kMethod,  // computed; takes no arguments; may fail with `error`
  };
  Kind kind = Kind::kNone;
  Value value;
  bool failed = false;
  std::string error;

  static Member None() { return {}; }
  static Member Field(Value v) { return {Kind::kField, std::move(v), false, {}}; }
  static Member Method(Value v) { return {Kind::kMethod, std::move(v), false, {}}; }
  static Member MethodError(std::string error) { return {Kind::kMethod, Value(), true, std::move(error)}; }
};

// A record whose members a template reaches as .Name. A failing method
// surfaces as "error calling NAME: <error>".
class Object {
 public:
  virtual ~Object() = default;
  // The name shown in messages such as "can't evaluate field X in type T".
  virtual std::string_view TypeName() const = 0;
  virtual Member Find(std::string_view name) const = 0;
  // The text printed for the object ({{ . }}, %v, messages).
  virtual void Print(std::string& out) const = 0;
  // Used by eq; objects are equal only to themselves unless they say otherwise.
  virtual bool Equals(const Object& other) const { return this == &other; }
};

}  // namespace tovra::tpl
