/*
 * Runs templates end to end and compares output, error text and tree shape with vector files and
 * with cases written here. The vector test builds its data objects from JSON contexts, which
 * SetUpTestSuite loads once into data_, then checks each message both raw and as shortened by
 * cleanTemplateError. Most of the other execution tests go through run, which folds output, parse
 * errors and execution errors into one string and a flag. The parse tests look at error messages
 * and at the nodes of the tree directly.
 */
#include "internal/template/template.h"
#include "internal/testutil/core/tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace tovra::tpl {
namespace {

using nlohmann::json;

std::vector<json> readJSONLines(const std::string& file) {
  std::vector<json> rows;
  // Going through the text form gives plain json values whatever row type ReadVectors yields.
  for (const auto& row : testutil::ReadVectors(file)) rows.push_back(json::parse(row.dump()));
  return rows;
}

// Each pair of digits is one byte, "0a41" giving a newline and an A; a lone last digit is ignored.
std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The service record a value's template sees, with the five members the
// vectors evaluated in advance.
class TestRef : public Object {
 public:
  // at throws when a member is absent, so a malformed context stops the setup. Only URL_error may
  // be left out; it then reads as empty, which Find takes to mean that URL succeeds.
  explicit TestRef(const json& j, std::string environment, std::string domain)
      : name_(j.at("Name")),
        dns_name_(j.at("dns_name")),
        environment_(std::move(environment)),
        domain_(std::move(domain)),
        host_(j.at("Host")),
        internal_(j.at("Internal")),
        url_(j.at("URL")),
        url_error_(j.value("URL_error", "")),
        port_(j.at("Port")),
        public_(j.at("public")) {}

  std::string_view TypeName() const override { return "tovraspec.Ref"; }

  // The string values are views into this object's members and own nothing, so the object must
  // outlive them. dns_name, environment, domain and public cannot be reached by name, although
  // Print shows them.
  Member Find(std::string_view name) const override {
    if (name == "Name") return Member::Method(Value::StringView(name_));
    if (name == "Host") return Member::Method(Value::StringView(host_));
    // The type tag decides the name that TypeName gives the number, here int32 rather than int.
    if (name == "Port") return Member::Method(Value::Int(port_, IntType::kInt32));
    if (name == "Internal") return Member::Method(Value::StringView(internal_));
    if (name == "URL") {
      // A recorded error wins over url_, so a template that uses URL fails with that message.
      if (!url_error_.empty()) return Member::MethodError(url_error_);
      return Member::Method(Value::StringView(url_));
    }
    return Member::None();
  }

  // Gives, for instance, "{db d prod z 5432 false}": the six stored inputs in a fixed order,
  // without the evaluated Host, Internal and URL.
  void Print(std::string& out) const override {
    out += "{" + name_ + " " + dns_name_ + " " + environment_ + " " + domain_ + " " + std::to_string(port_) + " " +
           (public_ ? "true" : "false") + "}";
  }

 private:
  std::string name_, dns_name_, environment_, domain_, host_, internal_, url_, url_error_;
  int32_t port_;
  bool public_;
};

class TestData : public Object {
 public:
  // The plain fields must be read first, because each TestRef below copies Environment and Domain
  // out of fields_.
  explicit TestData(const json& ctx) {
    for (const char* f : {"Environment", "Owner", "Branch", "Commit", "Namespace", "Domain"}) {
      fields_[f] = ctx.at(f).get<std::string>();
    }
    // The map is filled through a non-const pointer and then stored as a pointer to const, so it
    // cannot change once values refer to it.
    auto services = std::make_shared<Map>();
    for (const auto& [name, s] : ctx.at("Services").items()) {
      (*services)[name] = Value::Of(std::make_shared<TestRef>(s, fields_["Environment"], fields_["Domain"]));
    }
    services_ = std::move(services);
  }

  std::string_view TypeName() const override { return "tovraspec.templateData"; }

  Member Find(std::string_view name) const override {
    // Templates say Service although the context's member is Services. The view does not own the
    // map; services_ keeps it alive. An unknown service is thus a missing map key, whereas an
    // unknown field gives None below.
    if (name == "Service") return Member::Field(Value::MapView(*services_));
    auto it = fields_.find(std::string(name));
    if (it == fields_.end()) return Member::None();
    return Member::Field(Value::StringView(it->second));
  }

  void Print(std::string& out) const override {
    out += "{";
    // The explicit list sets the order; walking fields_ itself would print Branch first, since
    // std::map sorts its keys.
    for (const char* f : {"Environment", "Owner", "Branch", "Commit", "Namespace", "Domain"}) {
      out += fields_.at(f) + " ";
    }
    out += "map[";
    // Fields end with a space each, but map entries have one only between them, hence the flag.
    bool first = true;
    for (const auto& [k, v] : *services_) {
      if (!first) out += ' ';
      first = false;
      out += k + ":";
      // The constructor stores nothing but TestRefs in the map, so AsObject fits every entry.
      v.AsObject().Print(out);
    }
    out += "]}";
  }

 private:
  std::map<std::string, std::string> fields_;
  std::shared_ptr<const Map> services_;
};

// What the program shows for an engine error: the template's name and line 1
// dropped, a missing map key named as a missing service.
std::string cleanTemplateError(std::string s) {
  auto trim = [](std::string t) {
    // Both searches return npos for a blank string, and the check on b turns that into an empty
    // result before substr could throw.
    size_t b = t.find_first_not_of(" \t\r\n");
    size_t e = t.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
  };
  // The longer prefix has to come first: it turns "template: v:1: unclosed action" into "unclosed
  // action". In the other order the short one would match and leave "1: " behind. Errors on later
  // lines keep their line number, as in "3: unclosed action".
  for (std::string prefix : {"template: v:1:", "template: v:"}) {
    size_t at = s.find(prefix);
    if (at != std::string::npos) s = trim(s.substr(at + prefix.size()));
  }
  if (s.find("map has no entry for key") != std::string::npos) {
    // The key is taken from between the last two quotes of the message, so quotes earlier on, such
    // as those in executing "v", do no harm. A message ending in key "db" becomes: there is no
    // service called db.
    size_t end = s.rfind('"');
    size_t begin = s.rfind('"', end - 1);
    return "there is no service called " + s.substr(begin + 1, end - begin - 1);
  }
  return s;
}

class TemplateVectors : public ::testing::Test {
 protected:
  // Runs once before the suite's tests. Each Value owns its TestData, so the entries stay valid
  // for as long as data_ holds them.
  static void SetUpTestSuite() {
    std::ifstream in(std::string(TOVRA_VECTORS) + "/template_contexts.json");
    json contexts = json::parse(in);
    for (const auto& ctx : contexts) data_[ctx.at("id")] = Value::Of(std::make_shared<TestData>(ctx));
  }
  static std::map<std::string, Value> data_;
};
std::map<std::string, Value> TemplateVectors::data_;

TEST_F(TemplateVectors, EveryCaseMatches) {
  for (const json& c : readJSONLines("template.jsonl")) {
    std::string text = c.at("template");
    SCOPED_TRACE("case " + std::to_string(c.at("id").get<int>()) + ": " + text);
    // For these cases only success or failure is compared, not the output or the message.
    bool engine_specific = c.value("go_specific", false);
    bool mended = c.value("mended", false);

    // The name "v" matters: the expected errors contain it, and cleanTemplateError strips it.
    auto tmpl = Template::Parse("v", text, Options{.missing_key_error = true});
    std::string out;
    // Stays empty on success, so one string serves for both parse and execution errors; parsed
    // tells the two apart.
    std::string error;
    bool parsed = tmpl.ok();
    if (parsed) {
      Status st = tmpl->Execute(data_.at(c.at("ctx")), out);
      if (!st.ok()) error = st.error().message();
    } else {
      error = tmpl.error().message();
    }

    if (c.at("ok")) {
      EXPECT_TRUE(error.empty()) << error;
      if (engine_specific) continue;
      // Output that is not plain text is given as hex, which takes precedence over the output
      // member.
      std::string want = c.contains("output_hex") ? fromHex(c.at("output_hex")) : c.at("output").get<std::string>();
      EXPECT_EQ(out, want);
      continue;
    }
    // Unlike the EXPECT checks, this ends the test, because the message checks below have nothing
    // to work on without an error.
    ASSERT_FALSE(error.empty()) << "succeeded with " << out;
    if (engine_specific) continue;
    if (c.contains("parse_error")) {
      EXPECT_FALSE(parsed) << "failed only when executed: " << error;
      EXPECT_EQ(error, c.at("parse_error"));
    } else if (c.contains("exec_error")) {
      EXPECT_TRUE(parsed) << "failed to parse: " << error;
      EXPECT_EQ(error, c.at("exec_error"));
      // What was written before the failure counts too; a row without partial_output expects
      // nothing written.
      EXPECT_EQ(out, c.value("partial_output", ""));
    } else {
      // A failing row that gives neither kind of raw error must be marked mended, and must fail in
      // execution rather than in parsing. Its message is checked only in the cleaned form below.
      EXPECT_TRUE(mended);
      EXPECT_TRUE(parsed);
    }
    EXPECT_EQ(cleanTemplateError(error), c.at("clean_error"));
  }
}

// The service names a value refers to: .Service.NAME... and $.Service.NAME...
// in template v, then in the templates it defines, in ascending name order.
void collectNames(const Node* root, std::vector<std::string>& names) {
  // A linear search keeps the names in the order first seen, which the vectors compare; a set
  // would sort them.
  auto add = [&](std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  Walk(root, [&](const Node* n) {
    if (n->type == NodeType::kField) {
      // A field's identifiers leave out the leading dot, so .Service.db is {Service, db} and two
      // are enough. A bare .Service names no service and adds nothing.
      const auto& ident = n->As<FieldNode>()->ident;
      if (ident.size() >= 2 && ident[0] == "Service") add(ident[1]);
    } else if (n->type == NodeType::kVariable) {
      // A variable's own name comes first, so $.Service.db has three parts. Only the root $
      // counts: $x.Service.db could refer to other data.
      const auto& ident = n->As<VariableNode>()->ident;
      if (ident.size() >= 3 && ident[0] == "$" && ident[1] == "Service") add(ident[2]);
    }
  });
}

TEST(ServicesNamed, WalksMatchTheVectors) {
  for (const json& c : readJSONLines("services_named.jsonl")) {
    std::string value = c.at("value");
    SCOPED_TRACE("case " + std::to_string(c.at("id").get<int>()) + ": " + value);
    std::vector<std::string> names;
    std::vector<std::string> trees;
    std::string error;
    // A value without an action is not parsed at all and must give no names, trees or error.
    if (value.find("{{") != std::string::npos) {
      // With no functions known, a value that calls even a built-in fails to parse, and the rows
      // expect that error.
      auto t = Template::Parse("v", value, Options{.no_functions = true});
      if (t.ok()) {
        trees.push_back("v");
        collectNames(t->Root(), names);
        for (std::string_view name : t->Names()) {
          // The main tree was walked first, so it is skipped when Names lists it among the others.
          if (name == "v") continue;
          trees.emplace_back(name);
          collectNames(t->Lookup(name), names);
        }
      } else {
        error = t.error().message();
      }
    }
    EXPECT_EQ(names, c.at("names").get<std::vector<std::string>>());
    EXPECT_EQ(error, c.value("parse_error", ""));
    // Not every row lists its trees; those that do also fix the order, v before the rest.
    if (c.contains("trees")) {
      EXPECT_EQ(trees, c.at("trees").get<std::vector<std::string>>());
    }
  }
}

// ---- behaviour the vectors do not reach ----

Value mapOf(std::initializer_list<std::pair<const std::string, Value>> items) {
  // The Value owns a copy of the items, so calls can be nested as temporaries, as in mapOf({{"m",
  // mapOf({})}}).
  return Value::Of(std::make_shared<const Map>(items));
}

Value listOf(std::initializer_list<Value> items) { return Value::Of(std::make_shared<const List>(items)); }

struct RunCase {
  std::string name;
  std::string text;
  std::string want;  // output, or the error when fails
  bool fails = false;
};

// The flag is set before anything can fail and cleared only after a complete run, so both early
// returns report failure. Partial output is dropped in favour of the error message.
std::string run(const std::string& text, const Value& data, bool* failed, const Options& options = {},
                const ExecLimits& limits = {}) {
  auto t = Template::Parse("v", text, options);
  *failed = true;
  if (!t.ok()) return t.error().message();
  std::string out;
  Status st = t->Execute(data, out, limits);
  if (!st.ok()) return st.error().message();
  *failed = false;
  return out;
}

TEST(Execute, ListsMapsAndOptions) {
  Value data = mapOf({
      {"list", listOf({Value::String("a"), Value::Int(2), Value()})},
      {"m", mapOf({{"b", Value::Int(2)}, {"a", Value::Int(1)}})},
      {"empty", listOf({})},
  });
  // Nil prints as <no value> when an action writes it but as <nil> through printf. In the scope
  // case, = changes the outer $x, which therefore prints 2 after the block. In the loop case,
  // index 0 is skipped and index 2 ends the loop, leaving only 1.
  const RunCase cases[] = {
      {"range list with index", "{{range $i, $e := .list}}{{$i}}={{$e}};{{end}}", "0=a;1=2;2=<no value>;"},
      {"range map in key order", "{{range $k, $v := .m}}{{$k}}{{$v}}{{end}}", "a1b2"},
      {"range else on empty list", "{{range .empty}}x{{else}}none{{end}}", "none"},
      {"range over missing key runs else", "{{range .nope}}x{{else}}none{{end}}", "none"},
      {"missing key prints no value", "{{.nope}}", "<no value>"},
      {"missing key through index", "[{{index .m \"zz\"}}]", "[<no value>]"},
      {"printf of list and map", "{{printf \"%v %v\" .list .m}}", "[a 2 <nil>] map[a:1 b:2]"},
      {"verbs apply to map keys too", "{{printf \"%d\" .m}}", "map[%!d(string=a):1 %!d(string=b):2]"},
      {"index of list", "{{index .list 1}}", "2"},
      {"index past the end", "{{index .list 3}}",
       "template: v:1:2: executing \"v\" at <index .list 3>: error calling index: index out of range: 3", true},
      {"slice of list", "{{slice .list 1}}", "[2 <nil>]"},
      {"len of map", "{{len .m}}", "2"},
      {"eq of nil and value", "{{eq .nope 1}}", "false"},
      {"variables are scoped to their block", "{{$x := 1}}{{if true}}{{$x = 2}}{{$y := 3}}{{end}}{{$x}}", "2"},
      {"range break and continue",
       "{{range $i, $e := .list}}{{if eq $i 0}}{{continue}}{{end}}{{if eq $i 2}}{{break}}{{end}}{{$i}}{{end}}", "1"},
      {"template call with data", "{{define \"t\"}}<{{.}}>{{end}}{{template \"t\" .m.a}}", "<1>"},
      {"template call sees no caller variables", "{{define \"t\"}}{{$x}}{{end}}{{$x := 1}}{{template \"t\"}}",
       "template: v:1: undefined variable \"$x\"", true},
      {"block defines and runs", "{{block \"b\" .m}}{{.b}}{{end}}", "2"},
      {"unknown template", "{{template \"nope\"}}",
       "template: v:1:11: executing \"v\" at <{{template \"nope\"}}>: template \"nope\" not defined", true},
      {"comment with trim", "a {{- /* x */ -}} b", "ab"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool failed;
    EXPECT_EQ(run(c.text, data, &failed), c.want);
    EXPECT_EQ(failed, c.fails);
  }
}

TEST(Execute, MissingKeyErrorAppliesToIndexToo) {
  Value data = mapOf({{"m", mapOf({{"a", Value::Int(1)}})}});
  bool failed;
  // The position is a line and a byte offset from 0, so index right after "{{" is at 2. For .m.b
  // below it is 4, the dot of the field that failed rather than the start of the chain.
  EXPECT_EQ(run("{{index .m \"b\"}}", data, &failed, Options{.missing_key_error = true}),
            "template: v:1:2: executing \"v\" at <index .m \"b\">: error calling index: map has no entry for key \"b\"");
  EXPECT_TRUE(failed);
  EXPECT_EQ(run("{{.m.b}}", data, &failed, Options{.missing_key_error = true}),
            "template: v:1:4: executing \"v\" at <.m.b>: map has no entry for key \"b\"");
}

TEST(Execute, PartialOutputIsKept) {
  auto t = Template::Parse("v", "ab{{.x.y}}cd", Options{.missing_key_error = true});
  ASSERT_TRUE(t.ok());
  // The existing text shows that Execute appends. x holds an empty map, so .y fails after "ab" is
  // written and "cd" is never reached.
  std::string out = "keep:";
  Status st = t->Execute(mapOf({{"x", mapOf({})}}), out);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(out, "keep:ab");
}

TEST(Execute, TemplatesRecurseToTheDepthLimitWithoutCrashing) {
  bool failed;
  // r calls itself without a condition. Each level writes a single x, so the default step and
  // output limits leave room for the depth limit to act first.
  std::string text = "{{define \"r\"}}x{{template \"r\" .}}{{end}}{{template \"r\" .}}";
  std::string got = run(text, Value(), &failed);
  EXPECT_TRUE(failed);
  EXPECT_THAT(got, ::testing::HasSubstr("exceeded maximum template depth (100000)"));
}

TEST(Execute, StepAndOutputLimitsStopRunawayTemplates) {
  // Each call runs two more: exponential without the step limit.
  std::string text =
      "{{define \"t\"}}{{if .}}{{template \"t\" slice . 1}}{{template \"t\" slice . 1}}{{end}}{{end}}"
      "{{template \"t\" \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"}}";
  bool failed;
  // slice drops one character per level, so the depth stays small while the number of calls
  // doubles each time. Nothing is written either, which leaves the step count to stop it.
  EXPECT_THAT(run(text, Value(), &failed, {}, ExecLimits{.max_steps = 10000}),
              ::testing::HasSubstr("exceeded the maximum of 10000 execution steps"));
  EXPECT_TRUE(failed);
  // The first 999999 bytes fit in 1500000; the second batch would bring the total to 1999998.
  EXPECT_THAT(run("{{printf \"%999999d\" 1}}{{printf \"%999999d\" 2}}", Value(), &failed, {},
                  ExecLimits{.max_output = 1500000}),
              ::testing::HasSubstr("output exceeds the maximum of 1500000 bytes"));
  EXPECT_TRUE(failed);
  // The limit also binds a result that is never written: printf would build 2999997 bytes,
  // although len would reduce them to a short number.
  EXPECT_THAT(run("{{printf \"%999999d%999999d%999999d\" 1 2 3 | len}}", Value(), &failed, {},
                  ExecLimits{.max_output = 1000}),
              ::testing::HasSubstr("error calling printf: result exceeds the maximum of 1000 bytes"));
  EXPECT_TRUE(failed);
}

// What built-ins take in and give back counts as work, written or not: a
// few steps that format megabytes stop at the work limit.
TEST(Execute, WorkLimitCountsWhatBuiltinsHandle) {
  bool failed;
  // The format has 6 bytes, its result 100, and js takes in and returns 100 each: 306, plus 2 for
  // "ok", stays below 1000.
  EXPECT_EQ(run("{{$x := printf \"%0100d\" 0 | js}}ok", Value(), &failed, {}, ExecLimits{.max_work = 1000}), "ok");
  EXPECT_FALSE(failed);
  // Four calls cost 4 * 306 = 1224, past the limit although no output is written.
  EXPECT_THAT(run("{{define \"t\"}}{{$x := printf \"%0100d\" 0 | js}}{{end}}" + std::string(
                      "{{template \"t\"}}{{template \"t\"}}{{template \"t\"}}{{template \"t\"}}"),
                  Value(), &failed, {}, ExecLimits{.max_work = 1000}),
              ::testing::HasSubstr("exceeded the maximum of 1000 bytes of work"));
  EXPECT_TRUE(failed);
  // Each action costs 6 + 600 for printf and 600 more for writing, so two come to 2412. Without
  // the share for output they would cost 1212 and pass.
  EXPECT_THAT(run("{{printf \"%0600d\" 0}}{{printf \"%0600d\" 0}}", Value(), &failed, {}, ExecLimits{.max_work = 2000}),
              ::testing::HasSubstr("exceeded the maximum of 2000 bytes of work"));
  EXPECT_TRUE(failed);

  auto t = Template::Parse("v", "{{printf \"%05d\" 0 | js}}x");
  ASSERT_TRUE(t.ok());
  std::string out;
  ExecUsage used;
  ASSERT_TRUE(t->Execute(Value(), out, ExecLimits{.usage = &used}).ok());
  // "%05d" and its result, js's argument and result, 6 bytes written.
  EXPECT_EQ(used.work, 4u + 5u + 5u + 5u + 6u);
  EXPECT_GT(used.steps, 0u);
}

TEST(Parse, HostileInputFailsCleanly) {
  // An empty expected string means that parsing must fail but the message is left open. The two
  // deep inputs are also unclosed, yet the nesting limit is reported because it is hit long before
  // the end of the text.
  const std::pair<std::string, std::string> cases[] = {
      {"{{" + std::string(5000, '('), "template: v:1: exceeded maximum nesting depth (100)"},
      {[] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "{{if 1}}";
         return s;
       }(),
       "template: v:1: exceeded maximum nesting depth (100)"},
      {"{{" + std::string(100000, '9') + "}}", ""},
      {"{{ \"unterminated", "template: v:1: unterminated quoted string"},
      {"{{ \xff }}", "template: v:1: unrecognized character in action: U+FFFD '\xEF\xBF\xBD'"},
      {"{{ .a\xff }}", "template: v:1: bad character U+FFFD '\xEF\xBF\xBD'"},
      {"{{{{}}}}", "template: v:1: unexpected \"{\" in command"},
      {"}}}}{{", "template: v:1: unclosed action"},
      {"{{\n\n", "template: v:3: unclosed action started at v:1"},
  };
  for (const auto& [text, want] : cases) {
    // Some inputs run to thousands of characters, so the trace shows only their start.
    SCOPED_TRACE(text.substr(0, 40));
    auto u = Template::Parse("v", text, {});
    ASSERT_FALSE(u.ok());
    if (!want.empty()) {
      EXPECT_EQ(u.error().message(), want);
    }
  }
}

TEST(Parse, LongChainsAndTextAreFine) {
  std::string chain = "{{ .a";
  // One .a and 20000 .b make 20001 identifiers in a single field node. The chain is a flat list,
  // so the limit of 100 nesting levels does not apply.
  for (int i = 0; i < 20000; ++i) chain += ".b";
  chain += " }}";
  auto t = Template::Parse("v", chain, {});
  ASSERT_TRUE(t.ok());
  ASSERT_EQ(t->Root()->nodes.size(), 1u);
  const auto* action = t->Root()->nodes[0]->As<ActionNode>();
  EXPECT_EQ(action->pipe->cmds[0]->args[0]->As<FieldNode>()->ident.size(), 20001u);
  std::string out;
  // Looking up fields on nil gives no value rather than an error when missing_key_error is off.
  EXPECT_TRUE(t->Execute(Value(), out).ok());
  EXPECT_EQ(out, "<no value>");
}

TEST(Parse, TreeShapeForCallers) {
  auto t = Template::Parse("v",
                           "a{{/* c */}}{{ $x := (index .S \"k\").Host | printf \"%s\" }}{{ if $x }}{{ else }}{{ end }}",
                           Options{.keep_comments = true});
  ASSERT_TRUE(t.ok()) << t.error().message();
  const auto& nodes = t->Root()->nodes;
  // The text, the comment, the assignment and the if. The comment is there only because
  // keep_comments is set.
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0]->type, NodeType::kText);
  EXPECT_EQ(nodes[1]->type, NodeType::kComment);
  EXPECT_EQ(nodes[1]->String(), "{{/* c */}}");
  const PipeNode* pipe = nodes[2]->As<ActionNode>()->pipe;
  ASSERT_EQ(pipe->decl.size(), 1u);
  EXPECT_EQ(pipe->decl[0]->ident[0], "$x");
  ASSERT_EQ(pipe->cmds.size(), 2u);
  // A field taken from a parenthesised pipeline cannot be a plain field node; it becomes a chain
  // that wraps the inner pipe.
  const Node* chain = pipe->cmds[0]->args[0];
  ASSERT_EQ(chain->type, NodeType::kChain);
  EXPECT_EQ(chain->As<ChainNode>()->node->type, NodeType::kPipe);
  // String rebuilds the source from the tree, so the spaces just inside the braces are gone.
  EXPECT_EQ(nodes[2]->String(), "{{$x := (index .S \"k\").Host | printf \"%s\"}}");
  auto* branch = nodes[3]->As<BranchNode>();
  EXPECT_EQ(nodes[3]->type, NodeType::kIf);
  // An else with an empty body still has a list, not nullptr.
  EXPECT_NE(branch->else_list, nullptr);
  EXPECT_EQ(nodes[3]->String(), "{{if $x}}{{else}}{{end}}");
}

TEST(Parse, DefinitionsReplaceOnlyEmptyTrees) {
  // The first b holds just a space and counts as empty, so the later definition replaces it
  // instead of clashing.
  auto t = Template::Parse("v", "{{define \"b\"}} {{end}}{{define \"a\"}}A{{end}}{{define \"b\"}}B{{end}}", {});
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_THAT(t->Names(), ::testing::ElementsAre("a", "b", "v"));
  EXPECT_EQ(t->Lookup("b")->String(), "B");
  EXPECT_EQ(t->Lookup("nope"), nullptr);
}

}  // namespace
}  // namespace tovra::tpl
