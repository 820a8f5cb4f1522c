/*
 * Stores header fields in a vector, so lookups, removals and replacements are linear scans that
 * all share one name comparison.
 */
#include "internal/testutil/fake/headers.h"

#include <algorithm>

#include "internal/base/strings.h"

namespace tovra::testutil {

bool SameHeaderName(std::string_view a, std::string_view b) {
  // Comparing lengths first spares the lower-case copies for most names that differ.
  return a.size() == b.size() && ToLowerASCII(a) == ToLowerASCII(b);
}

void Headers::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void Headers::set(std::string name, std::string value) {
  // Has to come before add, which moves name away. The new field goes to the end, not to the place
  // of the old one.
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return SameHeaderName(f.first, name); });
}

std::optional<std::string> Headers::find(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (SameHeaderName(n, name)) return v;
  }
  return std::nullopt;
}

std::string Headers::get(std::string_view name) const { return find(name).value_or(""); }

std::vector<std::string> Headers::all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : fields_) {
    if (SameHeaderName(n, name)) out.push_back(v);
  }
  return out;
}

}  // namespace tovra::testutil
