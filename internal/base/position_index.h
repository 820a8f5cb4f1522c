// The positions of a list's items by a text key of each item: an
// open-addressing table of positions, 8 to 16 bytes an item, where a hash map
// would hold a node and a copy of each key. The list keeps the keys; the
// index asks for them by position, so the items may move when the list
// grows. At most 2^32 - 1 items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra {

class PositionIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The position of the item whose key is key, or npos. keyAt(position)
  // gives the key of the item at position.
  template <class KeyAt>
  std::size_t find(std::string_view key, const KeyAt& keyAt) const {
    if (slots_.empty()) return npos;
    for (std::size_t i = start(key);; i = (i + 1) & mask()) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) return npos;
      if (std::string_view(keyAt(slot - 1)) == key) return slot - 1;
    }
  }

  // Records position under key unless an item of that key is there:
  // (position, true), or (the earlier item's position, false). keyAt is
  // asked only about positions recorded before.
  template <class KeyAt>
  std::pair<std::size_t, bool> insert(std::string_view key, std::size_t position, const KeyAt& keyAt) {
    if ((count_ + 1) * 2 > slots_.size()) grow(keyAt);
    for (std::size_t i = start(key);; i = (i + 1) & mask()) {
      std::uint32_t& slot = slots_[i];
      if (slot == 0) {
        slot = static_cast<std::uint32_t>(position + 1);
        ++count_;
        return {position, true};
      }
      if (std::string_view(keyAt(slot - 1)) == key) return {slot - 1, false};
    }
  }

  std::size_t size() const { return count_; }

 private:
  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t start(std::string_view key) const { return std::hash<std::string_view>{}(key) & mask(); }

  template <class KeyAt>
  void grow(const KeyAt& keyAt) {
    std::vector<std::uint32_t> old(slots_.empty() ? 16 : slots_.size() * 2, 0);
    old.swap(slots_);
    for (std::uint32_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = start(keyAt(slot - 1));
      while (slots_[i] != 0) i = (i + 1) & mask();
      slots_[i] = slot;
    }
  }

  std::vector<std::uint32_t> slots_;  // position + 1; 0 is free
  std::size_t count_ = 0;
};

}  // namespace tovra
