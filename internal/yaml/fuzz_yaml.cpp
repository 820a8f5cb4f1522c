// libFuzzer target: every reading of arbitrary bytes ends in a value or an
// error (no crash, no hang), and a tree written back reads as the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/yaml/generic.h"
#include "internal/yaml/record.h"
#include "internal/yaml/write.h"

namespace {

struct FuzzItem {
  std::string name;
  std::int32_t port = 0;
  bool flag = false;
  double ratio = 0;
  std::optional<std::vector<std::string>> words;
  nlohmann::json free;
  static auto YamlFields() {
    using tovra::yaml::Field;
    return tovra::yaml::Record("FuzzItem", Field("name", &FuzzItem::name), Field("port", &FuzzItem::port),
                               Field("flag", &FuzzItem::flag), Field("ratio", &FuzzItem::ratio),
                               Field("words", &FuzzItem::words), Field("free", &FuzzItem::free));
  }
};

struct FuzzRecord {
  std::int64_t version = 0;
  std::vector<FuzzItem> items;
  std::map<std::string, FuzzItem> named;
  std::map<std::string, std::string> labels;
  static auto YamlFields() {
    using tovra::yaml::Field;
    return tovra::yaml::Record("FuzzRecord", Field("version", &FuzzRecord::version),
                               Field("items", &FuzzRecord::items), Field("named", &FuzzRecord::named),
                               Field("labels", &FuzzRecord::labels));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovra::yaml;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  Stream stream(text);
  for (int i = 0; i < 8; ++i) {
    auto next = stream.Next();
    if (!next.ok() || !next->has_value()) break;
    auto tree = ToJSON((*next)->root());
    if (!tree.ok()) continue;
    auto written = Write(*tree);
    if (!written.ok()) continue;  // !!binary may decode to bytes that are not UTF-8
    auto back = ReadJSON(*written, ParseOptions{.refuse_duplicate_keys = true});
    if (!back.ok() || *back != *tree) std::abort();
  }

  (void)ReadStrict<FuzzRecord>(text);
  (void)ReadLenient<FuzzRecord>(text);
  // A collecting reading fails only where the strict one fails on syntax.
  auto collected = ReadCollecting<FuzzRecord>(text, 100);
  if (collected.ok() != Parse(text).ok()) std::abort();
  return 0;
}
