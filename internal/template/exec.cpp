// Execution. Blocks, ranges and template calls are walked with an explicit
// stack of frames, so that deep template recursion costs heap, not native
// stack; expressions (bounded by the parser's nesting limit) recurse.
// Errors are thrown as ExecError and become the Status of Execute.
#include <algorithm>
#include <deque>
#include <vector>

#include "internal/template/builtins.h"
#include "internal/template/detail.h"
#include "internal/template/template.h"

namespace tovra::tpl {

namespace {

using detail::Builtin;
using detail::CallEnv;
using detail::FindBuiltin;
using detail::IsTrue;
using detail::PType;
using detail::Quote;

constexpr size_t kMaxTemplateDepth = 100000;
// Marks a frame that drops no variables; 0 could not serve, as it is a valid count to return to.
constexpr size_t kNoRestore = static_cast<size_t>(-1);

struct ExecError {
  std::string message;
};

// The name is a view of the parsed tree or of the literal "$", so the tree must outlive the run.
struct Var {
  std::string_view name;
  Value value;
};

// One suspended piece of work; just the fields of its own kind are used, while popFrame applies
// restore whatever the kind.
struct Frame {
  enum class Kind : uint8_t { kList, kRange, kCall };
  Kind kind = Kind::kList;
  size_t restore = kNoRestore;  // variable count to return to when the frame ends
  // kList
  const ListNode* list = nullptr;
  size_t index = 0;
  Value dot;
  // kRange
  const BranchNode* range = nullptr;
  Value coll;
  size_t next = 0;
  Map::const_iterator it;
  // Variable count at the start of each pass: above restore by the variables the range pipeline
  // declared, which must survive from pass to pass.
  size_t body_mark = 0;
  // kCall
  const detail::Tree* caller = nullptr;
  size_t caller_base = 0;
};

// One execution and the state it shares. Run drives the frame stack; walk handles a single node
// and, for anything with a body, pushes a frame and returns instead of running it. vars_ is one
// stack for all running templates, cut back as frames end, with base_ marking where the current
// template's part begins. node_ follows evaluation so that errorf can say where it was, which is
// why code calls at again after evaluating something nested. An object serves one run, since
// nothing resets its counters.
class State {
 public:
  // Text already in out does not count towards the limits: out_start_ is subtracted wherever
  // output is measured.
  State(const detail::Set& set, const ExecLimits& limits, std::string& out)
      : set_(set), limits_(limits), out_(out), out_start_(out.size()) {
    vars_.reserve(8);
  }

  bool missingKeyError() const { return set_.options.missing_key_error; }
  size_t maxOutput() const { return limits_.max_output; }

  void Run(const detail::Tree* tree, const Value& data) {
    tmpl_ = tree;
    vars_.push_back({"$", data});
    pushList(tree->root, data, kNoRestore);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      switch (f.kind) {
        case Frame::Kind::kList:
          if (f.index == f.list->nodes.size()) {
            popFrame();
          } else {
            // The index moves on before the walk, because walk may push frames on top or, for
            // break and continue, pop this one; f must not be used after it.
            const Node* n = f.list->nodes[f.index++];
            walk(f.dot, n);  // f stays valid: a deque keeps its elements in place
          }
          break;
        case Frame::Kind::kRange:
          advanceRange();
          break;
        case Frame::Kind::kCall:
          popFrame();
          break;
      }
    }
  }

 private:
  // ---- errors ----

  [[noreturn]] void errorf(std::string_view message) const {
    std::string m = "template: ";
    if (node_ == nullptr) {
      m += tmpl_->name;
    } else {
      size_t pos = std::min(node_->pos, set_.text.size());
      std::string_view before = set_.text.substr(0, pos);
      size_t nl = before.rfind('\n');
      size_t col = nl == std::string_view::npos ? pos : pos - (nl + 1);
      size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
      m += set_.parse_name;
      m += ':';
      m += std::to_string(line);
      m += ':';
      m += std::to_string(col);
      m += ": executing ";
      m += Quote(tmpl_->name);
      m += " at <";
      node_->WriteTo(m);
      m += '>';
    }
    m += ": ";
    m += message;
    throw ExecError{std::move(m)};
  }

  void at(const Node* n) { node_ = n; }

  void step() {
    // Exactly max_steps steps are allowed; the next one fails. Nodes, commands and range passes
    // each cost one.
    if (++steps_ > limits_.max_steps) {
      errorf("exceeded the maximum of " + std::to_string(limits_.max_steps) + " execution steps");
    }
  }

  void checkOutput() {
    if (out_.size() - out_start_ > limits_.max_output) {
      errorf("output exceeds the maximum of " + std::to_string(limits_.max_output) + " bytes");
    }
    checkWork();
  }

  // Work is what built-ins handled plus what was written.
  void addWork(size_t bytes) {
    // Saturates instead of wrapping, as a wrapped sum would look small and pass the check.
    work_ = bytes > SIZE_MAX - work_ ? SIZE_MAX : work_ + bytes;
    checkWork();
  }

  void checkWork() {
    size_t written = out_.size() - out_start_;
    // Compares by subtraction so that the sum cannot overflow: with max_work 100 and work_ 70, up
    // to 30 written bytes pass.
    if (work_ > limits_.max_work || written > limits_.max_work - std::min(work_, limits_.max_work)) {
      errorf("exceeded the maximum of " + std::to_string(limits_.max_work) + " bytes of work");
    }
  }

 public:
  ExecUsage usage() const { return {steps_, work_ + (out_.size() - out_start_)}; }

 private:

  // ---- frames ----

  void pushList(const ListNode* list, const Value& dot, size_t restore) {
    Frame f;
    f.kind = Frame::Kind::kList;
    f.list = list;
    // Copied into the frame, since some callers pass references to locals that are gone before the
    // list is walked.
    f.dot = dot;
    f.restore = restore;
    frames_.push_back(std::move(f));
  }

  void popFrame() {
    Frame& f = frames_.back();
    // Gives the caller back its name for errors and its variable range; the restore below then
    // removes the callee's $ and anything it declared.
    if (f.kind == Frame::Kind::kCall) {
      tmpl_ = f.caller;
      base_ = f.caller_base;
      --depth_;
    }
    if (f.restore != kNoRestore) vars_.resize(f.restore);
    frames_.pop_back();
  }

  void setTopVar(size_t n, const Value& v) {
    // n counts from the top, 1 being the newest. The second test keeps the write out of the
    // calling template's variables.
    if (vars_.size() >= n && vars_.size() - n >= base_) vars_[vars_.size() - n].value = v;
  }

  // ---- walking ----

  void walk(const Value& dot, const Node* n) {
    step();
    at(n);
    switch (n->type) {
      case NodeType::kText:
        out_ += n->As<TextNode>()->text;
        checkOutput();
        return;
      case NodeType::kAction: {
        const PipeNode* pipe = n->As<ActionNode>()->pipe;
        Value v = evalPipeline(dot, pipe);
        // A pipeline that declares or assigns prints nothing. at is repeated because evaluation
        // moved node_ to the inner nodes.
        if (pipe->decl.empty()) {
          at(n);
          detail::PrintValue(out_, v);
          checkOutput();
        }
        return;
      }
      case NodeType::kIf:
      case NodeType::kWith: {
        auto* b = n->As<BranchNode>();
        // Taken before the pipeline runs, so a variable declared in the condition is visible in
        // either branch and goes away with it; with no branch to run, it is dropped at once.
        size_t mark = vars_.size();
        Value v = evalPipeline(dot, b->pipe);
        bool truth = IsTrue(v);
        const ListNode* list = truth ? b->list : b->else_list;
        if (list == nullptr) {
          vars_.resize(mark);
        } else if (n->type == NodeType::kWith && truth) {
          pushList(list, v, mark);
        } else {
          pushList(list, dot, mark);
        }
        return;
      }
      case NodeType::kRange:
        startRange(dot, n->As<BranchNode>());
        return;
      case NodeType::kBreak:
      // Leaves the lists inside the loop body, dropping their variables, until the range frame is
      // on top. break then removes that too, while continue leaves it for Run to advance. The
      // search stops at a call frame, so it cannot reach a loop of the calling template.
      case NodeType::kContinue: {
        while (!frames_.empty() && frames_.back().kind == Frame::Kind::kList) popFrame();
        if (frames_.empty() || frames_.back().kind != Frame::Kind::kRange) {
          errorf("internal error: {{break}} or {{continue}} outside {{range}}");
        }
        if (n->type == NodeType::kBreak) popFrame();
        return;
      }
      case NodeType::kTemplate:
        callTemplate(dot, n->As<TemplateNode>());
        return;
      case NodeType::kList:
        pushList(n->As<ListNode>(), dot, kNoRestore);
        return;
      default:
        return;  // comments
    }
  }

  void startRange(const Value& dot, const BranchNode* r) {
    // Two marks: mark0 is the count to return to after the loop, mark1 includes what the pipeline
    // declared and is the start of each pass.
    size_t mark0 = vars_.size();
    Value val = evalPipeline(dot, r->pipe);
    size_t mark1 = vars_.size();
    bool iterate = false;
    switch (val.kind()) {
      case Kind::kList:
        iterate = !val.AsList().empty();
        break;
      case Kind::kMap:
        iterate = !val.AsMap().empty();
        break;
      case Kind::kNil:
        break;
      default:
        errorf("range can't iterate over " + detail::VText(val));
    }
    if (iterate) {
      Frame f;
      f.kind = Frame::Kind::kRange;
      f.restore = mark0;
      f.range = r;
      f.coll = std::move(val);
      if (f.coll.kind() == Kind::kMap) f.it = f.coll.AsMap().begin();
      f.body_mark = mark1;
      frames_.push_back(std::move(f));
      return;
    }
    if (r->else_list != nullptr) {
      pushList(r->else_list, dot, mark0);
    } else {
      vars_.resize(mark0);
    }
  }

  void advanceRange() {
    Frame& f = frames_.back();
    vars_.resize(f.body_mark);
    Value key, elem;
    if (f.coll.kind() == Kind::kList) {
      const List& list = f.coll.AsList();
      if (f.next == list.size()) return popFrame();
      key = Value::Int(static_cast<int64_t>(f.next));
      elem = list[f.next];
      ++f.next;
    } else {
      if (f.it == f.coll.AsMap().end()) return popFrame();
      key = Value::StringView(f.it->first);
      elem = f.it->second;
      ++f.it;
    }
    // Without this, a range with an empty body would run through its collection at no cost in
    // steps.
    step();
    size_t decls = f.range->pipe->decl.size();
    // Declarations are pushed in order, so in range $k, $v the value is on top and the key below
    // it: for the second element of a list, $v holds that element and $k holds 1. A single
    // variable gets the element.
    if (decls > 0) setTopVar(1, elem);
    if (decls > 1) setTopVar(2, key);
    pushList(f.range->list, elem, f.body_mark);
  }

  void callTemplate(const Value& dot, const TemplateNode* t) {
    const detail::Tree* callee = set_.Find(t->name);
    if (callee == nullptr) errorf("template " + Quote(t->name) + " not defined");
    if (depth_ == kMaxTemplateDepth) {
      errorf("exceeded maximum template depth (" + std::to_string(kMaxTemplateDepth) + ")");
    }
    // Evaluated before base_ moves, so the argument can still use the caller's variables.
    Value new_dot = evalPipeline(dot, t->pipe);
    Frame f;
    f.kind = Frame::Kind::kCall;
    f.restore = vars_.size();
    f.caller = tmpl_;
    f.caller_base = base_;
    frames_.push_back(std::move(f));
    // From here on lookups stop at this point: the callee sees its own $ and none of the caller's
    // variables.
    base_ = vars_.size();
    vars_.push_back({"$", new_dot});
    tmpl_ = callee;
    ++depth_;
    // Pushed last, above the call frame, which takes the root list's variables away when it ends;
    // hence no restore of its own.
    pushList(callee->root, new_dot, kNoRestore);
  }

  // ---- variables ----

  const Value& varValue(std::string_view name) const {
    // Searching from the top makes the newest declaration of a name win. The returned reference
    // points into vars_ and lasts until another variable is pushed.
    for (size_t i = vars_.size(); i > base_; --i) {
      if (vars_[i - 1].name == name) return vars_[i - 1].value;
    }
    errorf("undefined variable: " + std::string(name));
  }

  void setVar(std::string_view name, const Value& v) {
    // Writes to the existing entry, so an assignment inside an if or range body outlasts that
    // body.
    for (size_t i = vars_.size(); i > base_; --i) {
      if (vars_[i - 1].name == name) {
        vars_[i - 1].value = v;
        return;
      }
    }
    errorf("undefined variable: " + std::string(name));
  }

  // ---- evaluation ----

  using Args = std::span<const Node* const>;

  Value evalPipeline(const Value& dot, const PipeNode* pipe) {
    if (pipe == nullptr) return Value();
    at(pipe);
    Value value;
    bool have = false;
    for (const CommandNode* cmd : pipe->cmds) {
      // Each result becomes the last argument of the next command: "x" | printf "%s-%s" "a" gives
      // a-x. The pointer, not the value, tells whether there is one, as a nil result is passed on
      // too.
      value = evalCommand(dot, cmd, have ? &value : nullptr);
      have = true;
    }
    for (const VariableNode* v : pipe->decl) {
      if (pipe->is_assign) {
        setVar(v->ident[0], value);
      } else {
        vars_.push_back({v->ident[0], value});
      }
    }
    return value;
  }

  void notAFunction(Args args, const Value* final) {
    if (args.size() > 1 || final != nullptr) errorf("can't give argument to non-function " + args[0]->String());
  }

  Value evalCommand(const Value& dot, const CommandNode* cmd, const Value* final) {
    step();
    Args args(cmd->args.data(), cmd->args.size());
    const Node* first = args[0];
    switch (first->type) {
      case NodeType::kField:
        return evalFieldNode(dot, first->As<FieldNode>(), args, final);
      case NodeType::kChain:
        return evalChainNode(dot, first->As<ChainNode>(), args, final);
      case NodeType::kIdentifier:
        return evalFunction(dot, first->As<IdentifierNode>(), cmd, args, final);
      case NodeType::kPipe:
        notAFunction(args, final);
        return evalPipeline(dot, first->As<PipeNode>());
      case NodeType::kVariable:
        return evalVariableNode(dot, first->As<VariableNode>(), args, final);
      default:
        break;
    }
    at(first);
    notAFunction(args, final);
    switch (first->type) {
      case NodeType::kBool:
        return Value::Bool(first->As<BoolNode>()->value);
      case NodeType::kDot:
        return dot;
      case NodeType::kNil:
        errorf("nil is not a command");
      case NodeType::kNumber:
        return idealConstant(first->As<NumberNode>());
      case NodeType::kString:
        return Value::StringView(first->As<StringNode>()->text);
      default:
        errorf("can't evaluate command " + Quote(first->String()));
    }
  }

  Value idealConstant(const NumberNode* n) {
    at(n);
    std::string_view text = n->text;
    // Spelling decides between int and float: 1.0 is a float, 1 an int. Hex digits can include e,
    // and a rune literal can be '.' or 'e', so both are kept out of that test: 0x1e stays an int,
    // while the p in 0x1p4 lets it be a float.
    bool hex_int = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                   text.find_first_of("pP") == std::string_view::npos;
    bool rune_int = !text.empty() && text[0] == '\'';
    if (n->is_complex) return Value::Complex(n->complex_real, n->complex_imag);
    if (n->is_float && !hex_int && !rune_int && text.find_first_of(".eEpP") != std::string_view::npos) {
      return Value::Float(n->float64);
    }
    if (n->is_int) return Value::Int(n->int64);
    if (n->is_uint) errorf(std::string(text) + " overflows int");
    return Value();
  }

  Value evalFieldNode(const Value& dot, const FieldNode* field, Args args, const Value* final) {
    at(field);
    return evalFieldChain(dot, dot, field, {field->ident.data(), field->ident.size()}, args, final);
  }

  Value evalChainNode(const Value& dot, const ChainNode* chain, Args args, const Value* final) {
    at(chain);
    if (chain->field.empty()) errorf("internal error: no fields in evalChainNode");
    if (chain->node->type == NodeType::kNil) errorf("indirection through explicit nil in " + chain->String());
    // The base is evaluated first and the fields are taken from its result: (index .items
    // "a").name looks up name in what index returned.
    Value pipe = evalArg(dot, PType::kValue, chain->node);
    return evalFieldChain(dot, pipe, chain, {chain->field.data(), chain->field.size()}, args, final);
  }

  Value evalVariableNode(const Value& dot, const VariableNode* v, Args args, const Value* final) {
    at(v);
    const Value& value = varValue(v->ident[0]);
    if (v->ident.size() == 1) {
      notAFunction(args, final);
      return value;
    }
    return evalFieldChain(dot, value, v, {v->ident.data() + 1, v->ident.size() - 1}, args, final);
  }

  // Arguments and the piped value go to the last name alone. In .A.B.C, A is read from the
  // receiver, the loop reads B, and C gets the arguments.
  Value evalFieldChain(const Value& dot, const Value& receiver, const Node* node,
                       std::span<const std::string_view> ident, Args args, const Value* final) {
    size_t n = ident.size();
    if (n == 1) return evalField(dot, ident[0], node, args, final, receiver);
    Value r = evalField(dot, ident[0], node, {}, nullptr, receiver);
    for (size_t i = 1; i + 1 < n; ++i) r = evalField(dot, ident[i], node, {}, nullptr, r);
    return evalField(dot, ident[n - 1], node, args, final, r);
  }

  Value evalField(const Value& dot, std::string_view name, const Node* node, Args args, const Value* final,
                  const Value& receiver) {
    (void)dot;
    // Nil passes through, so .A.B with A missing from a map gives nil unless missing keys are
    // errors.
    if (receiver.is_nil()) {
      if (missingKeyError()) errorf("nil data; no entry for key " + Quote(name));
      return Value();
    }
    bool has_args = args.size() > 1 || final != nullptr;
    switch (receiver.kind()) {
      case Kind::kObject: {
        Member m = receiver.AsObject().Find(name);
        if (m.kind == Member::Kind::kMethod) {
          // args[0] is the member itself and does not count: x | .Name 1 passes two.
          size_t num_in = (args.empty() ? 0 : args.size() - 1) + (final != nullptr ? 1 : 0);
          if (num_in != 0) {
            errorf("wrong number of args for " + std::string(name) + ": want 0 got " + std::to_string(num_in));
          }
          if (m.failed) {
            at(node);
            errorf("error calling " + std::string(name) + ": " + m.error);
          }
          return std::move(m.value);
        }
        if (m.kind == Member::Kind::kField) {
          if (has_args) errorf(std::string(name) + " has arguments but cannot be invoked as function");
          return std::move(m.value);
        }
        break;
      }
      case Kind::kMap: {
        if (has_args) errorf(std::string(name) + " is not a method but has arguments");
        const Map& map = receiver.AsMap();
        auto it = map.find(name);
        if (it != map.end()) return it->second;
        if (missingKeyError()) errorf("map has no entry for key " + Quote(name));
        return Value();
      }
      default:
        break;
    }
    errorf("can't evaluate field " + std::string(name) + " in type " + std::string(receiver.TypeName()));
  }

  Value evalFunction(const Value& dot, const IdentifierNode* ident, const Node* cmd, Args args, const Value* final) {
    at(ident);
    const Builtin* b = FindBuiltin(ident->ident);
    if (b == nullptr) errorf(Quote(ident->ident) + " is not a defined function");
    return evalCall(dot, *b, cmd, args, final);
  }

  Value evalCall(const Value& dot, const Builtin& b, const Node* node, Args args, const Value* final) {
    Args params = args.empty() ? args : args.subspan(1);
    size_t num_in = params.size() + (final != nullptr ? 1 : 0);
    size_t num_fixed = b.num_fixed;
    std::string name(b.name);
    if (b.variadic) {
      if (num_in < num_fixed) {
        errorf("wrong number of args for " + name + ": want at least " + std::to_string(num_fixed) + " got " +
               std::to_string(params.size()));
      }
    } else if (num_in != num_fixed) {
      errorf("wrong number of args for " + name + ": want " + std::to_string(num_fixed) + " got " +
             std::to_string(num_in));
    }
    if (b.fn == nullptr) {
      // and, or: evaluate only as far as the result is known.
      bool is_or = b.name == "or";
      Value v;
      // Stops at the first true value for or, the first false one for and, and returns that value
      // itself: or 0 "x" gives "x", and 1 0 5 gives 0. Later arguments are not evaluated; the
      // piped one already was and comes last.
      for (const Node* arg : params) {
        v = evalArg(dot, PType::kValue, arg);
        if (IsTrue(v) == is_or) return v;
      }
      if (final != nullptr) v = *final;
      return v;
    }
    std::vector<Value> argv(num_in);
    size_t i = 0;
    for (; i < num_fixed && i < params.size(); ++i) argv[i] = evalArg(dot, b.fixed[i], params[i]);
    if (b.variadic) {
      for (; i < params.size(); ++i) argv[i] = evalArg(dot, b.variadic_type, params[i]);
    }
    if (final != nullptr) {
      // The piped value takes the last slot and that slot's type: as printf's sole argument it is
      // the format and must be a string, while in 5 | printf "%d" num_in is 2 and it falls under
      // the variadic type.
      PType t = b.variadic && num_in - 1 >= num_fixed ? b.variadic_type : b.fixed[num_in - 1];
      argv[i] = validateType(*final, t);
    }
    // Summed before the call, since the function may rewrite argv, as escaperInput does with nils.
    size_t handled = 0;
    for (const Value& a : argv) {
      if (a.kind() == Kind::kString) handled += a.AsString().size();
    }
    // Passing the smaller limit lets the print functions stop early instead of finishing a text
    // that addWork would refuse.
    Result<Value> r = b.fn(CallEnv{missingKeyError(), std::min(maxOutput(), limits_.max_work)}, argv);
    if (!r.ok()) {
      at(node);
      errorf("error calling " + name + ": " + r.error().message());
    }
    if (r->kind() == Kind::kString) handled += r->AsString().size();
    at(node);
    // Strings are charged both ways: html "<b>" costs 3 bytes in and 9 out, 12 together.
    addWork(handled);
    return std::move(r).value();
  }

  Value validateType(const Value& v, PType t) {
    if (t == PType::kString) {
      if (v.is_nil()) errorf("invalid value; expected string");
      if (v.kind() != Kind::kString) errorf("wrong type for value; expected string; got " + std::string(v.TypeName()));
    }
    return v;
  }

  Value evalArg(const Value& dot, PType t, const Node* n) {
    at(n);
    switch (n->type) {
      case NodeType::kDot:
        return validateType(dot, t);
      case NodeType::kNil:
        if (t == PType::kString) errorf("cannot assign nil to string");
        return Value();
      case NodeType::kField: {
        const Node* self[] = {n};
        return validateType(evalFieldNode(dot, n->As<FieldNode>(), self, nullptr), t);
      }
      case NodeType::kVariable:
        return validateType(evalVariableNode(dot, n->As<VariableNode>(), {}, nullptr), t);
      case NodeType::kPipe:
        return validateType(evalPipeline(dot, n->As<PipeNode>()), t);
      case NodeType::kIdentifier:
        return validateType(evalFunction(dot, n->As<IdentifierNode>(), n, {}, nullptr), t);
      case NodeType::kChain:
        return validateType(evalChainNode(dot, n->As<ChainNode>(), {}, nullptr), t);
      default:
        break;
    }
    // The node types that need evaluation have returned by now, and a string parameter takes no
    // literal but a string: printf 5 fails here.
    if (t == PType::kString) {
      if (n->type == NodeType::kString) return Value::StringView(n->As<StringNode>()->text);
      errorf("expected string; found " + n->String());
    }
    switch (n->type) {
      case NodeType::kBool:
        return Value::Bool(n->As<BoolNode>()->value);
      case NodeType::kNumber:
        return idealConstant(n->As<NumberNode>());
      case NodeType::kString:
        return Value::StringView(n->As<StringNode>()->text);
      default:
        errorf("can't handle assignment of " + n->String() + " to empty interface argument");
    }
  }

  const detail::Set& set_;
  const ExecLimits& limits_;
  std::string& out_;
  size_t out_start_;
  const detail::Tree* tmpl_ = nullptr;
  const Node* node_ = nullptr;
  std::vector<Var> vars_;
  size_t base_ = 0;  // first variable of the running template
  size_t depth_ = 0;
  size_t steps_ = 0;
  size_t work_ = 0;  // bytes built-ins took in and gave back
  std::deque<Frame> frames_;
};

}  // namespace

Status Template::Execute(const Value& data, std::string& out, const ExecLimits& limits) const {
  State state(*set_, limits, out);
  Status status = OkStatus();
  // Other exceptions, such as a failed allocation, pass through to the caller.
  try {
    state.Run(tree_, data);
  } catch (const ExecError& e) {
    status = Error(e.message);
  }
  // Filled in after failures too; out likewise keeps what was written before the error.
  if (limits.usage != nullptr) *limits.usage = state.usage();
  return status;
}

}  // namespace tovra::tpl
