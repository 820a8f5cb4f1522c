// A value or an error, for operations that fail in ordinary ways (bad input,
// missing files, refused requests). Exceptions stay for programming errors.
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace tovra {

// Extra, typed information an error may carry (an API error's code and
// parameters, say); callers recover it with Error::detail<T>().
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, std::shared_ptr<const ErrorDetail> detail)
      : message_(std::move(message)), detail_(std::move(detail)) {}

  const std::string& message() const { return message_; }

  template <class T>
  const T* detail() const {
    return dynamic_cast<const T*>(detail_.get());
  }

  // The same detail under a message that adds context in front.
  Error wrap(const std::string& prefix) const { return Error(prefix + message_, detail_); }

 private:
  std::string message_;
  std::shared_ptr<const ErrorDetail> detail_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }

 private:
  std::variant<T, Error> v_;
};

// Success or an error.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::make_shared<Error>(std::move(error))) {}

  bool ok() const { return error_ == nullptr; }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    assert(!ok());
    return *error_;
  }

 private:
  std::shared_ptr<Error> error_;
};

inline Status OkStatus() { return Status(); }

}  // namespace tovra

// Returns the error of a Status or Result expression from the enclosing function.
#define TOVRA_TRY(expr)                          \
  do {                                           \
    auto&& tovra_try_result_ = (expr);           \
    if (!tovra_try_result_.ok()) {               \
      return tovra_try_result_.error();          \
    }                                            \
  } while (0)

// Evaluates a Result expression: on success moves its value into `lhs` (a
// declaration such as `int n` or an existing variable), else returns its error
// from the enclosing function. `lhs` may not contain a bare comma.
#define TOVRA_ASSIGN_OR_RETURN(lhs, expr) \
  TOVRA_ASSIGN_OR_RETURN_IMPL_(TOVRA_RESULT_CONCAT_(tovra_assign_result_, __LINE__), lhs, expr)

#define TOVRA_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                                 \
  if (!tmp.ok()) return tmp.error();                 \
  lhs = std::move(tmp).value()

#define TOVRA_RESULT_CONCAT_(a, b) TOVRA_RESULT_CONCAT_INNER_(a, b)
#define TOVRA_RESULT_CONCAT_INNER_(a, b) a##b
