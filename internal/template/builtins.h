// The built-in functions of the language, as the executor finds and calls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "internal/base/result.h"
#include "internal/template/value.h"

namespace tovra::tpl::detail {

// What a built-in may ask of the execution that calls it.
struct CallEnv {
  bool missing_key_error;  // index of a missing map key fails
  size_t max_output;       // print, printf and println stop here
};

// The declared type of a built-in's parameter.
enum class PType : uint8_t {
  kValue,   // anything, nil included
  kString,  // a string
};

using BuiltinFn = Result<Value> (*)(const CallEnv&, std::span<Value>);

struct Builtin {
  std::string_view name;
  uint8_t num_fixed;
  PType fixed[2];
  bool variadic;
  PType variadic_type;
  BuiltinFn fn;  // nullptr for and/or, which the evaluator short-circuits
};

// The built-in called `name`, or nullptr.
const Builtin* FindBuiltin(std::string_view name);

// Whether a value counts as true for if, with, and, or and not: false, zero,
// nil and empty strings, maps and lists do not.
bool IsTrue(const Value& v);

}  // namespace tovra::tpl::detail
