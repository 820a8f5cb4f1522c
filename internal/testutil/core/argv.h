// Argument and environment lists in the form exec and posix_spawn take.
#pragma once

#include <string>
#include <vector>

namespace tovra::testutil {

// Pointers to the words, then a null pointer; valid while words lives unchanged.
inline std::vector<char*> NullTerminated(std::vector<std::string>& words) {
  std::vector<char*> list;
  for (auto& w : words) list.push_back(w.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace tovra::testutil
