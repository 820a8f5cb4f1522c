/*
 * Builds Values and names their types. Each factory sets a kind and the matching member of d_.
 * String and the Of overloads also keep a shared_ptr in hold_, so a Value and its copies keep the
 * data alive, while the View factories store a bare pointer and rely on the caller to do so.
 * Accessors and TypeName depend on the kind agreeing with the member that was set.
 */
#include "internal/template/value.h"

#include <cassert>

namespace tovra::tpl {

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::kBool;
  v.d_.b = b;
  return v;
}

Value Value::Int(int64_t i, IntType type) {
  // The asserts here and in Uint rely on IntType listing all signed types before the unsigned
  // ones.
  assert(type <= IntType::kInt64);
  Value v;
  v.kind_ = Kind::kInt;
  v.int_type_ = type;
  v.d_.i = i;
  return v;
}

Value Value::Uint(uint64_t u, IntType type) {
  assert(type >= IntType::kUint);
  Value v;
  v.kind_ = Kind::kUint;
  v.int_type_ = type;
  v.d_.u = u;
  return v;
}

Value Value::Float(double f) {
  Value v;
  v.kind_ = Kind::kFloat;
  v.d_.f = f;
  return v;
}

Value Value::Complex(double real, double imag) {
  Value v;
  v.kind_ = Kind::kComplex;
  v.d_.c.re = real;
  v.d_.c.im = imag;
  return v;
}

Value Value::String(std::string s) {
  // The string moves to the heap before its address is taken. Moving the shared_ptr afterwards
  // leaves the characters where they are, so the pointer stays good in every copy.
  auto owned = std::make_shared<const std::string>(std::move(s));
  Value v;
  v.kind_ = Kind::kString;
  v.d_.s.p = owned->data();
  v.d_.s.n = owned->size();
  v.hold_ = std::move(owned);
  return v;
}

Value Value::StringView(std::string_view s) {
  Value v;
  v.kind_ = Kind::kString;
  v.d_.s.p = s.data();
  v.d_.s.n = s.size();
  return v;
}

Value Value::Of(std::shared_ptr<const Map> map) {
  Value v;
  v.kind_ = Kind::kMap;
  v.d_.ptr = map.get();
  v.hold_ = std::move(map);
  return v;
}

Value Value::Of(std::shared_ptr<const List> list) {
  Value v;
  v.kind_ = Kind::kList;
  v.d_.ptr = list.get();
  v.hold_ = std::move(list);
  return v;
}

Value Value::Of(std::shared_ptr<const Object> object) {
  Value v;
  v.kind_ = Kind::kObject;
  v.d_.ptr = object.get();
  v.hold_ = std::move(object);
  return v;
}

Value Value::MapView(const Map& map) {
  Value v;
  v.kind_ = Kind::kMap;
  v.d_.ptr = &map;
  return v;
}

Value Value::ListView(const List& list) {
  Value v;
  v.kind_ = Kind::kList;
  v.d_.ptr = &list;
  return v;
}

Value Value::ObjectView(const Object& object) {
  Value v;
  v.kind_ = Kind::kObject;
  v.d_.ptr = &object;
  return v;
}

Value Value::Substring(size_t from, size_t to) const {
  assert(kind_ == Kind::kString && from <= to && to <= d_.s.n);
  // Copying takes hold_ along, so the part shares the owner and no characters are copied. Offsets
  // are in bytes: 1 to 3 of "hello" is "el". Part of a StringView still depends on the caller's
  // buffer.
  Value v = *this;
  v.d_.s.p += from;
  v.d_.s.n = to - from;
  return v;
}

std::string_view Value::TypeName() const {
  switch (kind_) {
    case Kind::kNil:
      return "<nil>";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
    case Kind::kUint: {
      // Indexed by int_type_, so the order must match IntType.
      static constexpr std::string_view kNames[] = {"int",  "int8",  "int16",  "int32",  "int64",
                                                    "uint", "uint8", "uint16", "uint32", "uint64"};
      return kNames[static_cast<int>(int_type_)];
    }
    case Kind::kFloat:
      return "float64";
    case Kind::kComplex:
      return "complex128";
    case Kind::kString:
      return "string";
    case Kind::kMap:
      return "map[string]interface {}";
    case Kind::kList:
      return "[]interface {}";
    case Kind::kObject:
      return AsObject().TypeName();
  }
  return "";
}

}  // namespace tovra::tpl
