// libFuzzer target: parse any input as a template, in both parse modes, and
// run it on a small fixed data set. Crashes, hangs, sanitizer reports and
// unbounded memory are findings; ordinary parse and execution errors are not.
//
//   scripts/fuzz 600 fuzz_template
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/template/template.h"

namespace {

using tovra::tpl::Map;
using tovra::tpl::Member;
using tovra::tpl::Value;

// Gives templates one object whose lookups end in different ways: a string view, an owned string,
// a sized integer, a method that fails, and no such member.
class Service : public tovra::tpl::Object {
 public:
  std::string_view TypeName() const override { return "Ref"; }
  tovra::tpl::Member Find(std::string_view name) const override {
    if (name == "Name") return Member::Method(Value::StringView("db"));
    if (name == "Host") return Member::Method(Value::String("db-preview"));
    if (name == "Port") return Member::Method(Value::Int(5432, tovra::tpl::IntType::kInt32));
    if (name == "URL") return Member::MethodError("db is not public");
    return Member::None();
  }
  void Print(std::string& out) const override { out += "{db}"; }
};

Value data() {
  // Built on the first call and kept for the whole run, so each input sees the same values.
  static const Value value = [] {
    auto services = std::make_shared<Map>();
    (*services)["db"] = Value::Of(std::make_shared<Service>());
    // Mixes kinds, with a nil among them, so that a range over the list meets each.
    auto list = std::make_shared<tovra::tpl::List>(
        tovra::tpl::List{Value::String("a"), Value::Int(-1), Value::Float(2.5), Value(), Value::Bool(true)});
    auto root = std::make_shared<Map>();
    (*root)["Environment"] = Value::String("preview");
    (*root)["Service"] = Value::Of(std::shared_ptr<const Map>(std::move(services)));
    (*root)["List"] = Value::Of(std::shared_ptr<const tovra::tpl::List>(std::move(list)));
    return Value::Of(std::shared_ptr<const Map>(std::move(root)));
  }();
  return value;
}

}  // namespace

// Parses the input twice, independently: the first tree is only turned back into text, the second
// is executed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(bytes), size);
  auto walked = tovra::tpl::Template::Parse("v", text, {.no_functions = true, .keep_comments = true});
  if (walked.ok()) {
    // Lookup is dereferenced unchecked, so each name from Names must resolve.
    for (std::string_view name : walked->Names()) (void)walked->Lookup(name)->String();
  }
  auto t = tovra::tpl::Template::Parse("v", text, {.missing_key_error = true});
  // Most random input ends here as an ordinary parse error.
  if (!t.ok()) return 0;
  // Execution is capped at 200000 steps and 1048576 bytes of output, so a template that loops for
  // long ends with an error rather than looking like a hang.
  std::string out;
  (void)t->Execute(data(), out, {.max_steps = 200000, .max_output = 1 << 20});
  return 0;
}
