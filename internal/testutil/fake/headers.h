// HTTP header fields in the order they were sent, looked up by name without
// regard to case.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::testutil {

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  Headers() = default;
  Headers(std::initializer_list<Field> fields) : fields_(fields) {}

  // Appends a field; a name may repeat.
  void add(std::string name, std::string value);
  // Replaces every field of this name with one.
  void set(std::string name, std::string value);
  void remove(std::string_view name);

  // The value of the first field of this name.
  std::optional<std::string> find(std::string_view name) const;
  // The same, or the empty text when the field is absent.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const { return find(name).has_value(); }
  // Every value of this name, in order.
  std::vector<std::string> all(std::string_view name) const;

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }

 private:
  std::vector<Field> fields_;
};

// Whether two header names are equal, ignoring ASCII case.
bool SameHeaderName(std::string_view a, std::string_view b);

}  // namespace tovra::testutil
