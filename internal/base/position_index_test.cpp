#include "internal/base/position_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

// A list that grows while its index is in use, as the readers use it: the
// items move, the index keeps finding them.
struct Keyed {
  std::vector<std::string> keys;
  PositionIndex index;

  std::pair<std::size_t, bool> add(const std::string& key) {
    auto at = [this](std::size_t i) -> const std::string& { return keys.at(i); };
    auto added = index.insert(key, keys.size(), at);
    if (added.second) keys.push_back(key);
    return added;
  }
  std::size_t find(std::string_view key) const {
    return index.find(key, [this](std::size_t i) -> const std::string& { return keys.at(i); });
  }
};

TEST(PositionIndex, FindsEveryKeyAtItsFirstPositionThroughGrowth) {
  Keyed k;
  EXPECT_EQ(k.find("a"), PositionIndex::npos);
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(k.add("key-" + std::to_string(i)), std::make_pair(std::size_t(i), true));
  }
  // Short keys that fit in the string itself move with each growth.
  for (int i = 0; i < 20000; i += 7) {
    EXPECT_EQ(k.add("key-" + std::to_string(i)), std::make_pair(std::size_t(i), false));
    EXPECT_EQ(k.find("key-" + std::to_string(i)), std::size_t(i));
  }
  EXPECT_EQ(k.index.size(), 20000u);
  for (const char* absent : {"", "key-", "key-20000", "key-01", "KEY-1"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(k.find(absent), PositionIndex::npos);
  }
}

TEST(PositionIndex, TheEmptyKeyIsAKeyLikeAnother) {
  Keyed k;
  EXPECT_EQ(k.add(""), std::make_pair(std::size_t(0), true));
  EXPECT_EQ(k.add("x"), std::make_pair(std::size_t(1), true));
  EXPECT_EQ(k.add(""), std::make_pair(std::size_t(0), false));
  EXPECT_EQ(k.find(""), 0u);
}

}  // namespace
}  // namespace tovra
