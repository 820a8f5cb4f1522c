#include "internal/client/records.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace tovra::client {
namespace {

// Sets every field of v, through the record's own field list, to a value of
// its own: texts and numbers differ, lists hold two items, optionals are
// present, flags are true.
template <class T>
void fill(T& v, int& n) {
  if constexpr (std::is_same_v<T, std::string>) {
    v = "v" + std::to_string(++n);
  } else if constexpr (std::is_same_v<T, bool>) {
    v = true;
  } else if constexpr (std::is_integral_v<T>) {
    v = static_cast<T>(++n);
  } else if constexpr (detail::IsOptional<T>::value) {
    v.emplace();
    fill(*v, n);
  } else if constexpr (detail::IsVector<T>::value) {
    v.resize(2);
    for (auto& item : v) fill(item, n);
  } else if constexpr (detail::IsStringMap<T>::value) {
    for (int i = 0; i < 2; ++i) fill(v["k" + std::to_string(++n)], n);
  } else {
    std::apply([&](const auto&... f) { (fill(v.*(f.member), n), ...); }, T::JSONFields());
  }
}

template <class T>
class RecordTest : public ::testing::Test {};

using Records = ::testing::Types<ServiceEntry, VariableEntry, Environment, Build, Override, EnvironmentCreate,
                                 ContainerStatus, Pod, Registry, RegistryTest, AppFolder, App, ScanReason,
                                 ScanService, ScanEntrypoint, ScanProposal, Me>;
TYPED_TEST_SUITE(RecordTest, Records);

// A key that is read is written, and one that is written is read: the
// record comes back whole, with one member for each field.
TYPED_TEST(RecordTest, EveryFieldSetComesBackWhole) {
  TypeParam record;
  int n = 0;
  fill(record, n);
  const ordered_json written = toJSON(record);
  EXPECT_EQ(written.size(), std::tuple_size_v<decltype(TypeParam::JSONFields())>) << written.dump();
  const json document = json::parse(written.dump());
  Result<TypeParam> back = Decode<TypeParam>(document, "record");
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_TRUE(*back == record) << written.dump() << "\nread back as\n" << toJSON(*back).dump();
}

// An empty record: keys declared unless-empty are left out, the others are
// written, an absent list or record as null; reading it back changes nothing.
TYPED_TEST(RecordTest, EmptyRecordComesBackEmpty) {
  const TypeParam record{};
  const ordered_json written = toJSON(record);
  Result<TypeParam> back = Decode<TypeParam>(json::parse(written.dump()), "record");
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_TRUE(*back == record) << written.dump();
}

TEST(RecordWritingTest, AbsentAndEmptyMembers) {
  Environment e;
  e.Name = "demo";
  e.Problems = std::vector<std::string>{};
  const ordered_json written = toJSON(e);
  EXPECT_TRUE(written["services"].is_null());
  EXPECT_EQ(written["problems"], ordered_json::array());
  EXPECT_EQ(written.begin().key(), "name");
  EXPECT_EQ(toJSON(App{.Name = "shop"}).dump(), R"({"name":"shop"})");
  EXPECT_EQ(toJSON(EnvironmentCreate{.Application = "shop", .Workspace = "team"}).dump(),
            R"({"application":"shop","workspace":"team"})");
  EXPECT_TRUE(toJSON(std::vector<Override>{}).is_null());
  EXPECT_EQ(toJSON(std::vector<Override>{{.Name = "api", .Build = Build{.Context = "."}}}).dump(),
            R"([{"name":"api","build":{"context":"."}}])");
}

}  // namespace
}  // namespace tovra::client
