// The parser: reads the lexer's items with up to three of look-ahead and
// builds nodes in the arena of the Set. Errors are thrown as ParseError and
// become the Result of Parse.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "internal/template/detail.h"
#include "internal/template/lex.h"

namespace tovra::tpl::detail {

namespace {

// Deeper nesting of blocks and parentheses than this is refused, which
// bounds the recursion of parsing, execution and printing alike.
constexpr int kMaxNesting = 100;

// Carries the finished message, with name and line already in front, so ParseInto() passes it on
// unchanged.
struct ParseError {
  std::string message;
};

// Shared by the parser of the main template and those of {{define}} and
// {{block}}, which read from the same lexer.
struct Shared {
  Set& set;
  Lexer& lex;
};

// The token-level state of one tree's parse.
class Parser {
 public:
  // "$" is in scope from the start, so it passes the check in term() without a declaration.
  Parser(Shared& shared, int depth) : s_(shared), depth_(depth) { vars_.push_back("$"); }

  // Parses to the end of the text and files the main tree last, after the definitions inside it
  // have filed theirs. {{define}} is recognised at this level alone; deeper down it reaches
  // unexpected() like another misplaced keyword.
  void ParseTop(std::string_view name) {
    name_ = name;
    root_ = newList(peek().pos);
    while (peek().typ != ItemType::kEOF) {
      if (peek().typ == ItemType::kLeftDelim) {
        Item delim = next();
        if (nextNonSpace().typ == ItemType::kDefine) {
          // The new parser shares the lexer but has its own token buffer, so this one must hold no
          // unread items here. It holds none, because nextNonSpace() has just taken the last. The
          // depth is handed on so that nesting keeps counting.
          Parser sub(s_, depth_);
          sub.parseDefinition();
          continue;
        }
        // token_[0] still holds the item after the delimiter, so this restores both. Spaces
        // between them are lost, but action() would skip those anyway.
        backup2(delim);
      }
      const Node* n = textOrAction();
      // itemList() takes the end or else that closes a block, so one that arrives here has no
      // opener.
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) errorf("unexpected " + n->String());
      root_->nodes.push_back(n);
    }
    add();
  }

 private:
  // The arena owns the memory and no destructor is run on a node here, so a node must not own
  // memory from elsewhere. T() also zeroes the plain members.
  template <class T>
  T* make(NodeType type, size_t pos) {
    void* mem = s_.set.arena.allocate(sizeof(T), alignof(T));
    T* n = new (mem) T();
    n->type = type;
    n->pos = pos;
    return n;
  }

  template <class T>
  ArenaVector<T> vec() {
    return ArenaVector<T>(&s_.set.arena);
  }

  // For strings that do not stand in the source as such, like unquoted names. The copy lives as
  // long as the nodes that view it.
  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(s_.set.arena.allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  ListNode* newList(size_t pos) {
    auto* l = make<ListNode>(NodeType::kList, pos);
    // make() gave the vector the default memory resource, and a pmr vector keeps its resource when
    // assigned to. So it is constructed again in place, on the arena; the one it replaces is
    // empty.
    new (&l->nodes) ArenaVector<const Node*>(&s_.set.arena);
    return l;
  }

  // The line reported is that of token_[0], the item last read from the lexer, which can lie
  // beyond the one complained of when items have been put back.
  [[noreturn]] void errorf(const std::string& message) {
    throw ParseError{"template: " + std::string(s_.set.parse_name) + ":" + std::to_string(token_[0].line) + ": " +
                     message};
  }

  // ---- tokens ----

  Item next() {
    // token_ works as a small stack: peek_count_ items are waiting, the highest index comes out
    // first, and an item fresh from the lexer goes into slot 0.
    if (peek_count_ > 0) {
      --peek_count_;
    } else {
      token_[0] = s_.lex.NextItem();
    }
    return token_[peek_count_];
  }
  // Puts back the item next() has just given, which still sits in its slot.
  void backup() { ++peek_count_; }
  void backup2(const Item& t1) {
    token_[1] = t1;
    peek_count_ = 2;
  }
  // Reading order afterwards is t2, t1, then token_[0], which the caller must have left holding
  // the newest item.
  void backup3(const Item& t2, const Item& t1) {
    token_[1] = t1;
    token_[2] = t2;
    peek_count_ = 3;
  }
  Item peek() {
    if (peek_count_ > 0) return token_[peek_count_ - 1];
    peek_count_ = 1;
    token_[0] = s_.lex.NextItem();
    return token_[0];
  }
  Item nextNonSpace() {
    Item t;
    do {
      t = next();
    } while (t.typ == ItemType::kSpace);
    return t;
  }
  // The spaces passed over are dropped for good. Where a space has meaning, as between operands,
  // use peek() or next().
  Item peekNonSpace() {
    Item t = nextNonSpace();
    backup();
    return t;
  }
  Item expect(ItemType expected, std::string_view context) {
    Item t = nextNonSpace();
    if (t.typ != expected) unexpected(t, context);
    return t;
  }
  Item expectOneOf(ItemType e1, ItemType e2, std::string_view context) {
    Item t = nextNonSpace();
    if (t.typ != e1 && t.typ != e2) unexpected(t, context);
    return t;
  }

  [[noreturn]] void unexpected(const Item& t, std::string_view context) {
    if (t.typ == ItemType::kError) {
      std::string extra;
      // The action's starting line is added when the error lies on another line, as with an action
      // left open over several lines.
      if (action_line_ != 0 && action_line_ != t.line) {
        extra = " in action started at " + std::string(s_.set.parse_name) + ":" + std::to_string(action_line_);
        // "unclosed action" with " in action started at t:1" would say action twice, so the first
        // 10 characters are cut, leaving " started at t:1".
        if (t.val.ends_with(" action")) extra = extra.substr(std::string_view(" in action").size());
      }
      errorf(std::string(t.val) + extra);
    }
    errorf("unexpected " + ItemString(t) + " in " + std::string(context));
  }

  // ---- nesting ----

  struct Nest {
    explicit Nest(Parser& p) : p_(p) {
      // Level 100 passes and level 101 throws. The destructor does not run for a constructor that
      // throws, but the parse ends there, so the raised count no longer matters.
      if (++p_.depth_ > kMaxNesting) {
        p_.errorf("exceeded maximum nesting depth (" + std::to_string(kMaxNesting) + ")");
      }
    }
    ~Nest() { --p_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    Parser& p_;
  };

  // ---- trees ----

  void add() {
    auto& trees = s_.set.trees;
    // trees is kept sorted by name, so this finds either the tree of that name or the place to
    // insert it. Find() depends on the same order.
    auto it = std::lower_bound(trees.begin(), trees.end(), name_,
                               [](const Tree* t, std::string_view n) { return t->name < n; });
    if (it == trees.end() || (*it)->name != name_) {
      trees.insert(it, newTree());
      return;
    }
    // A blank tree gives way to the new one, and a blank new tree is dropped in favour of the old.
    // Two trees with content under one name are an error.
    if (IsEmptyTree((*it)->root)) {
      *it = newTree();
      return;
    }
    if (!IsEmptyTree(root_)) errorf("template: multiple definition of template " + Quote(name_));
  }

  const Tree* newTree() {
    auto* t = static_cast<Tree*>(s_.set.arena.allocate(sizeof(Tree), alignof(Tree)));
    new (t) Tree{name_, root_};
    return t;
  }

  // Runs in a parser of its own, entered just after the define keyword. name_ and root_ must both
  // be set before add(), which files the tree from them.
  void parseDefinition() {
    constexpr std::string_view context = "define clause";
    Item name = expectOneOf(ItemType::kString, ItemType::kRawString, context);
    auto unquoted = Unquote(name.val);
    if (!unquoted) errorf("invalid syntax");
    // The unquoted value is local to this function, while the tree needs the name for as long as
    // the arena lives.
    name_ = copy(*unquoted);
    expect(ItemType::kRightDelim, context);
    auto [list, end] = itemList();
    root_ = list;
    if (end->type != NodeType::kEnd) errorf("unexpected " + end->String() + " in " + std::string(context));
    add();
  }

  // Hands back the {{end}} or {{else}} that closed the list beside the list itself, so the caller
  // decides whether an else is allowed. Running out of text first is an error.
  std::pair<ListNode*, const Node*> itemList() {
    Nest nest(*this);
    ListNode* list = newList(peekNonSpace().pos);
    while (peekNonSpace().typ != ItemType::kEOF) {
      const Node* n = textOrAction();
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) return {list, n};
      list->nodes.push_back(n);
    }
    errorf("unexpected EOF");
  }

  const Node* textOrAction() {
    Item t = nextNonSpace();
    switch (t.typ) {
      case ItemType::kText: {
        auto* n = make<TextNode>(NodeType::kText, t.pos);
        n->text = t.val;
        return n;
      }
      case ItemType::kLeftDelim: {
        // Lets unexpected() name the line where the action began; 0 means outside an action.
        // Actions nested in a branch set it back to 0 as they finish.
        action_line_ = t.line;
        const Node* n = action();
        action_line_ = 0;
        return n;
      }
      case ItemType::kComment: {
        auto* n = make<CommentNode>(NodeType::kComment, t.pos);
        n->text = t.val;
        return n;
      }
      default:
        unexpected(t, "input");
    }
  }

  const Node* action() {
    Item t = nextNonSpace();
    switch (t.typ) {
      case ItemType::kBlock:
        return blockControl();
      case ItemType::kBreak:
        return breakControl<BreakNode>(t, NodeType::kBreak, "{{break}}");
      case ItemType::kContinue:
        return breakControl<ContinueNode>(t, NodeType::kContinue, "{{continue}}");
      case ItemType::kElse:
        return elseControl();
      case ItemType::kEnd:
        return make<Node>(NodeType::kEnd, expect(ItemType::kRightDelim, "end").pos);
      case ItemType::kIf:
        return branch(NodeType::kIf, true, "if");
      case ItemType::kRange:
        return branch(NodeType::kRange, false, "range");
      case ItemType::kTemplate:
        return templateControl();
      case ItemType::kWith:
        return branch(NodeType::kWith, false, "with");
      default:
        break;
    }
    // With no keyword, the item goes back to be the pipeline's first. Variables declared there
    // stay in vars_ until the enclosing branch cuts them off.
    backup();
    Item tok = peek();
    auto* a = make<ActionNode>(NodeType::kAction, tok.pos);
    a->line = tok.line;
    a->pipe = pipeline("command", ItemType::kRightDelim);
    return a;
  }

  template <class T>
  const Node* breakControl(const Item& keyword, NodeType type, std::string_view context) {
    Item t = nextNonSpace();
    if (t.typ != ItemType::kRightDelim) unexpected(t, context);
    // The count belongs to this parser, so {{break}} in a {{block}} is refused unless the block
    // has a range of its own, even when the block itself stands in one.
    if (range_depth_ == 0) errorf(std::string(context) + " outside {{range}}");
    auto* n = make<T>(type, keyword.pos);
    n->line = keyword.line;
    return n;
  }

  const Node* elseControl() {
    Item p = peekNonSpace();
    // For "{{else if" the if stays unread, and no "}}" is expected, so that branch() can carry on
    // from it. Under range or with, itemList() meets the if instead and reports it.
    if (p.typ == ItemType::kIf) return make<Node>(NodeType::kElse, p.pos);
    Item t = expect(ItemType::kRightDelim, "else");
    return make<Node>(NodeType::kElse, t.pos);
  }

  // Entered after the keyword. vars_ is cut back to mark at the end, so names declared in the
  // pipeline or in either list go out of scope with the branch.
  const Node* branch(NodeType type, bool allow_else_if, std::string_view context) {
    size_t mark = vars_.size();
    const PipeNode* pipe = pipeline(context, ItemType::kRightDelim);
    if (type == NodeType::kRange) ++range_depth_;
    auto [list, next_node] = itemList();
    // Lowered before the else list is read, so a {{break}} there belongs to an outer range or is
    // refused.
    if (type == NodeType::kRange) --range_depth_;
    ListNode* else_list = nullptr;
    if (next_node->type == NodeType::kElse) {
      if (allow_else_if && peek().typ == ItemType::kIf) {
        // {{else if x}} is {{else}}{{if x}}...{{end}} sharing the one {{end}}.
        this->next();
        else_list = newList(next_node->pos);
        // The inner call consumes the shared {{end}}, so no itemList() follows. {{if .A}}1{{else
        // if .B}}2{{end}} gives an else list holding one if node.
        else_list->nodes.push_back(branch(NodeType::kIf, true, "if"));
      } else {
        auto [l, end] = itemList();
        else_list = l;
        if (end->type != NodeType::kEnd) errorf("expected end; found " + end->String());
      }
    }
    vars_.resize(mark);
    // IfNode, RangeNode and WithNode add no members to BranchNode, so one struct serves the three
    // and type tells them apart.
    auto* n = make<BranchNode>(type, pipe->pos);
    n->line = pipe->line;
    n->pipe = pipe;
    n->list = list;
    n->else_list = else_list;
    return n;
  }

  std::string_view templateName(const Item& t, std::string_view context) {
    if (t.typ != ItemType::kString && t.typ != ItemType::kRawString) unexpected(t, context);
    auto s = Unquote(t.val);
    if (!s) errorf("invalid syntax");
    return copy(*s);
  }

  // A block is a definition and a call in one: its body is filed as a tree under name, and a
  // template node takes its place here. The pipeline is read by this parser, with the variables in
  // scope; the body gets a fresh parser that knows "$" alone.
  const Node* blockControl() {
    constexpr std::string_view context = "block clause";
    Item t = nextNonSpace();
    std::string_view name = templateName(t, context);
    const PipeNode* pipe = pipeline(context, ItemType::kRightDelim);
    Parser block(s_, depth_);
    block.name_ = name;
    auto [list, end] = block.itemList();
    block.root_ = list;
    if (end->type != NodeType::kEnd) errorf("unexpected " + end->String() + " in " + std::string(context));
    block.add();
    auto* n = make<TemplateNode>(NodeType::kTemplate, t.pos);
    n->line = t.line;
    n->name = name;
    n->pipe = pipe;
    return n;
  }

  const Node* templateControl() {
    constexpr std::string_view context = "template clause";
    Item t = nextNonSpace();
    std::string_view name = templateName(t, context);
    const PipeNode* pipe = nullptr;
    // With no data the closing delimiter has now been consumed and pipe stays null. Otherwise the
    // item goes back, because pipeline() must see its first item.
    if (nextNonSpace().typ != ItemType::kRightDelim) {
      backup();
      pipe = pipeline(context, ItemType::kRightDelim);
    }
    auto* n = make<TemplateNode>(NodeType::kTemplate, t.pos);
    n->line = t.line;
    n->name = name;
    n->pipe = pipe;
    return n;
  }

  VariableNode* newVariable(size_t pos, std::string_view name) {
    auto* v = make<VariableNode>(NodeType::kVariable, pos);
    new (&v->ident) ArenaVector<std::string_view>(&s_.set.arena);
    size_t start = 0;
    for (;;) {
      size_t dot = name.find('.', start);
      // When no dot is left, substr cuts the oversized length down to the rest of the name. The
      // lexer ends a variable at a dot, so "$x" gives one part, and operand() adds the fields that
      // follow.
      v->ident.push_back(name.substr(start, dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    return v;
  }

  // Reads an optional declaration, then commands up to the end item, which it consumes: "}}" for
  // an action, ")" for a parenthesised pipeline.
  const PipeNode* pipeline(std::string_view context, ItemType end) {
    Nest nest(*this);
    Item t = peekNonSpace();
    auto* pipe = make<PipeNode>(NodeType::kPipe, t.pos);
    new (&pipe->decl) ArenaVector<const VariableNode*>(&s_.set.arena);
    new (&pipe->cmds) ArenaVector<const CommandNode*>(&s_.set.arena);
    pipe->line = t.line;
    pipe->is_assign = false;
  decls:
    if (Item v = peekNonSpace(); v.typ == ItemType::kVariable) {
      next();
      // "$x foo" needs three tokens of look-ahead to tell from "$x := foo".
      Item after = peek();
      Item n = peekNonSpace();
      if (n.typ == ItemType::kAssign || n.typ == ItemType::kDeclare) {
        pipe->is_assign = n.typ == ItemType::kAssign;
        nextNonSpace();
        pipe->decl.push_back(newVariable(v.pos, v.val));
        vars_.push_back(v.val);
      } else if (n.typ == ItemType::kChar && n.val == ",") {
        nextNonSpace();
        pipe->decl.push_back(newVariable(v.pos, v.val));
        vars_.push_back(v.val);
        // range takes two names, as in "range $i, $x := .L". After the first comma decl holds one,
        // so the jump reads the second; another comma finds two and fails, as does a comma outside
        // range.
        if (context == "range" && pipe->decl.size() < 2) {
          ItemType p = peekNonSpace().typ;
          if (p == ItemType::kVariable || p == ItemType::kRightDelim || p == ItemType::kRightParen) goto decls;
          errorf("range can only initialize variables");
        }
        errorf("too many declarations in " + std::string(context));
      } else if (after.typ == ItemType::kSpace) {
        // The space has to come back too. command() separates operands by space items, and without
        // it "$x foo" would be refused as two operands run together.
        backup3(v, after);
      } else {
        backup2(v);
      }
    }
    for (;;) {
      Item tok = nextNonSpace();
      if (tok.typ == end) {
        checkPipeline(pipe, context);
        return pipe;
      }
      switch (tok.typ) {
        case ItemType::kBool:
        case ItemType::kCharConstant:
        case ItemType::kComplex:
        case ItemType::kDot:
        case ItemType::kField:
        case ItemType::kIdentifier:
        case ItemType::kNumber:
        case ItemType::kNil:
        case ItemType::kRawString:
        case ItemType::kString:
        case ItemType::kVariable:
        case ItemType::kLeftParen:
          // command() reads this item again as its first operand. It also takes a "|" that
          // follows, so the loop resumes at the next stage.
          backup();
          pipe->cmds.push_back(command());
          break;
        default:
          unexpected(tok, context);
      }
    }
  }

  void checkPipeline(const PipeNode* pipe, std::string_view context) {
    if (pipe->cmds.empty()) errorf("missing value for " + std::string(context));
    // Starts at 1 because a constant or the dot may open a pipeline but not follow a pipe; ".A |
    // 3" fails at stage 2. args[0] exists, since command() refuses an empty command.
    for (size_t i = 1; i < pipe->cmds.size(); ++i) {
      switch (pipe->cmds[i]->args[0]->type) {
        case NodeType::kBool:
        case NodeType::kDot:
        case NodeType::kNil:
        case NodeType::kNumber:
        case NodeType::kString:
          errorf("non executable command in pipeline stage " + std::to_string(i + 1));
        default:
          break;
      }
    }
  }

  const CommandNode* command() {
    auto* cmd = make<CommandNode>(NodeType::kCommand, peekNonSpace().pos);
    new (&cmd->args) ArenaVector<const Node*>(&s_.set.arena);
    for (;;) {
      peekNonSpace();
      const Node* operand = this->operand();
      if (operand != nullptr) cmd->args.push_back(operand);
      Item t = next();
      // A space may lead to another operand or just to the end. For ".A }}" the second operand()
      // gives nullptr, and next() then yields the "}}".
      if (t.typ == ItemType::kSpace) continue;
      if (t.typ == ItemType::kRightDelim || t.typ == ItemType::kRightParen) {
        // The closer goes back for pipeline(), which checks that it is the one expected.
        backup();
      } else if (t.typ != ItemType::kPipe) {
        unexpected(t, "operand");
      }
      break;
    }
    if (cmd->args.empty()) errorf("empty command");
    return cmd;
  }

  // Reads a term and the fields joined to it. It uses peek(), which does not skip spaces, so ".A
  // .B" stays two operands while ".A.B" becomes one.
  const Node* operand() {
    const Node* node = term();
    if (node == nullptr) return nullptr;
    if (peek().typ == ItemType::kField) {
      size_t chain_pos = peek().pos;
      auto fields = vec<std::string_view>();
      while (peek().typ == ItemType::kField) fields.push_back(next().val.substr(1));
      switch (node->type) {
        case NodeType::kField: {
          // .A then .B.C: one field node .A.B.C at the chain's position.
          auto* f = make<FieldNode>(NodeType::kField, chain_pos);
          new (&f->ident) ArenaVector<std::string_view>(node->As<FieldNode>()->ident, &s_.set.arena);
          for (auto x : fields) f->ident.push_back(x);
          return f;
        }
        case NodeType::kVariable: {
          auto* v = make<VariableNode>(NodeType::kVariable, chain_pos);
          // The node is built anew on the arena with the old parts first: "$x" followed by ".A"
          // gives {"$x", "A"}.
          new (&v->ident) ArenaVector<std::string_view>(node->As<VariableNode>()->ident, &s_.set.arena);
          for (auto x : fields) v->ident.push_back(x);
          return v;
        }
        case NodeType::kBool:
        case NodeType::kString:
        case NodeType::kNumber:
        case NodeType::kNil:
        case NodeType::kDot:
          errorf("unexpected " + ItemString(peek()) + " after term " + Quote(node->String()));
        default: {
          auto* c = make<ChainNode>(NodeType::kChain, chain_pos);
          c->node = node;
          // fields is on the arena already, so the move takes over its storage instead of copying.
          new (&c->field) ArenaVector<std::string_view>(std::move(fields), &s_.set.arena);
          return c;
        }
      }
    }
    return node;
  }

  // Reads one operand without its trailing fields. nullptr means the next item cannot start an
  // operand; it is put back for command() to judge.
  const Node* term() {
    Item t = nextNonSpace();
    switch (t.typ) {
      case ItemType::kIdentifier: {
        // Names are checked while parsing, so an unknown function fails wherever it stands. With
        // no_functions set, the builtins are refused as well.
        if (s_.set.options.no_functions || !IsBuiltin(t.val)) {
          errorf("function " + Quote(t.val) + " not defined");
        }
        auto* n = make<IdentifierNode>(NodeType::kIdentifier, t.pos);
        n->ident = t.val;
        return n;
      }
      case ItemType::kDot:
        return make<DotNode>(NodeType::kDot, t.pos);
      case ItemType::kNil:
        return make<NilNode>(NodeType::kNil, t.pos);
      case ItemType::kVariable: {
        VariableNode* v = newVariable(t.pos, t.val);
        // vars_ holds names with their $, and so does the first part of ident; fields play no part
        // in the check.
        if (std::find(vars_.begin(), vars_.end(), v->ident[0]) == vars_.end()) {
          errorf("undefined variable " + Quote(v->ident[0]));
        }
        return v;
      }
      case ItemType::kField: {
        auto* f = make<FieldNode>(NodeType::kField, t.pos);
        new (&f->ident) ArenaVector<std::string_view>(&s_.set.arena);
        f->ident.push_back(t.val.substr(1));
        return f;
      }
      case ItemType::kBool: {
        auto* b = make<BoolNode>(NodeType::kBool, t.pos);
        b->value = t.val == "true";
        return b;
      }
      case ItemType::kCharConstant:
      case ItemType::kComplex:
      case ItemType::kNumber:
        return number(t);
      case ItemType::kLeftParen:
        return pipeline("parenthesized pipeline", ItemType::kRightParen);
      case ItemType::kString:
      case ItemType::kRawString: {
        auto s = Unquote(t.val);
        if (!s) errorf("invalid syntax");
        auto* n = make<StringNode>(NodeType::kString, t.pos);
        n->quoted = t.val;
        // If unquoting changed nothing, text is a view of the source between the quotes, which the
        // arena already holds. Otherwise the value is copied.
        n->text = *s == std::string_view(t.val).substr(1, t.val.size() - 2) ? t.val.substr(1, t.val.size() - 2)
                                                                              : copy(*s);
        return n;
      }
      default:
        backup();
        return nullptr;
    }
  }

  // Sets the integer readings of an exact float.
  static void fromFloat(NumberNode* n, double f) {
    // The upper bound is 2^63 and is excluded, as int64 ends one below it and a cast from outside
    // the range is undefined. 3.0 gets both integer readings, -2.0 the signed one and 2.5 neither.
    if (f >= -9223372036854775808.0 && f < 9223372036854775808.0 && std::trunc(f) == f) {
      n->is_int = true;
      n->int64 = static_cast<int64_t>(f);
    }
    if (f >= 0 && f < 18446744073709551616.0 && std::trunc(f) == f) {
      n->is_uint = true;
      n->uint64 = static_cast<uint64_t>(f);
    }
  }

  const Node* number(const Item& t) {
    auto* n = make<NumberNode>(NodeType::kNumber, t.pos);
    std::string_view text = t.val;
    n->text = text;
    if (t.typ == ItemType::kCharConstant) {
      auto c = UnquoteChar(text.substr(1), text[0]);
      if (!c) errorf("invalid syntax");
      // What follows the one character must be just the closing quote; 'ab' leaves b' and is
      // refused.
      if (c->tail != "'") errorf("malformed character constant: " + std::string(text));
      n->is_int = n->is_uint = n->is_float = true;
      n->int64 = c->value;
      n->uint64 = c->value;
      n->float64 = c->value;
      return n;
    }
    if (t.typ == ItemType::kComplex) {
      // real part, then the signed imaginary part ending in i
      size_t split = std::string_view::npos;
      for (size_t i = text.size() - 1; i > 0; --i) {
        // Searches from the end for the sign that starts the imaginary part, passing over an
        // exponent's sign. In "1+2e-3i" the minus follows an e, so the split is at index 1 and the
        // parts are "1" and "+2e-3".
        if ((text[i] == '+' || text[i] == '-') && std::strchr("eEpP", text[i - 1]) == nullptr) {
          split = i;
          break;
        }
      }
      double re = 0, im = 0;
      if (split == std::string_view::npos || ParseFloat(text.substr(0, split), re) != NumStatus::kOk ||
          ParseFloat(text.substr(split, text.size() - split - 1), im) != NumStatus::kOk) {
        errorf("illegal number syntax: " + Quote(text));
      }
      setComplex(n, re, im);
      return n;
    }
    // A lone imaginary literal such as 5i has a real part of 0.
    if (!text.empty() && text.back() == 'i') {
      double f;
      if (ParseFloat(text.substr(0, text.size() - 1), f) == NumStatus::kOk) {
        setComplex(n, 0, f);
        return n;
      }
    }
    uint64_t u;
    // Both integer readings are tried, so 7 is signed and unsigned, while -7 is signed alone.
    if (ParseUint(text, u) == NumStatus::kOk) {
      n->is_uint = true;
      n->uint64 = u;
    }
    int64_t i;
    if (ParseInt(text, i) == NumStatus::kOk) {
      n->is_int = true;
      n->int64 = i;
      if (i == 0) {
        n->is_uint = true;  // -0
        n->uint64 = u;
      }
    }
    if (n->is_int) {
      n->is_float = true;
      n->float64 = static_cast<double>(n->int64);
    } else if (n->is_uint) {
      n->is_float = true;
      n->float64 = static_cast<double>(n->uint64);
    } else {
      double f;
      if (ParseFloat(text, f) == NumStatus::kOk) {
        // Neither integer reading fitted. Digits without a point or exponent are then too large
        // for 64 bits, like 18446744073709551616, and are refused rather than rounded to a float.
        if (text.find_first_of(".eEpP") == std::string_view::npos) {
          errorf("integer overflow: " + Quote(text));
        }
        n->is_float = true;
        n->float64 = f;
        // 1e3 is written as a float but is whole, so it gets the integer readings 1000 as well.
        fromFloat(n, f);
      }
    }
    if (!n->is_int && !n->is_uint && !n->is_float) errorf("illegal number syntax: " + Quote(text));
    return n;
  }

  static void setComplex(NumberNode* n, double re, double im) {
    n->is_complex = true;
    n->complex_real = re;
    n->complex_imag = im;
    // A zero imaginary part leaves a real number: "3+0i" also reads as the float 3 and, through
    // fromFloat(), as the integer 3.
    n->is_float = im == 0;
    if (n->is_float) {
      n->float64 = re;
      fromFloat(n, re);
    }
  }

  Shared& s_;
  // Open nesting levels, including those of the parser that started this one.
  int depth_;
  std::string_view name_;
  ListNode* root_ = nullptr;
  Item token_[3];
  int peek_count_ = 0;
  // Names in scope, oldest first, which lets branch() drop its own by cutting the end off.
  std::vector<std::string_view> vars_;
  int action_line_ = 0;
  // Ranges whose main list is being read in this tree.
  int range_depth_ = 0;
};

}  // namespace

// The arena draws on initial_ first, so trees and nodes can lie inside the Set, and pointers to
// them hold while it stays in place.
Set::Set() : arena(initial_, sizeof initial_), trees(&arena) {}

const Tree* Set::Find(std::string_view name) const {
  auto it = std::lower_bound(trees.begin(), trees.end(), name,
                             [](const Tree* t, std::string_view n) { return t->name < n; });
  if (it == trees.end() || (*it)->name != name) return nullptr;
  return *it;
}

// Trees are filed as they are finished, so a failed parse can leave earlier definitions in set. A
// ParseError becomes the Status; other exceptions go on to the caller.
Status ParseInto(Set& set, std::string_view name, std::string_view text) {
  // Items and nodes are views of the text, so it is copied to live as long as they do. The extra
  // byte keeps the request above zero for an empty text, whose data() may be null and is not given
  // to memcpy.
  char* copy = static_cast<char*>(set.arena.allocate(text.size() + 1, 1));
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  set.text = std::string_view(copy, text.size());
  char* name_copy = static_cast<char*>(set.arena.allocate(name.size() + 1, 1));
  if (!name.empty()) std::memcpy(name_copy, name.data(), name.size());
  set.parse_name = std::string_view(name_copy, name.size());
  Lexer lex(set.text, set.options.keep_comments);
  Shared shared{set, lex};
  try {
    Parser p(shared, 0);
    p.ParseTop(set.parse_name);
  } catch (const ParseError& e) {
    return Error(e.message);
  }
  return OkStatus();
}

}  // namespace tovra::tpl::detail
