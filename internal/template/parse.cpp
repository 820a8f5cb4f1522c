// Lexer and parser. The lexer is a state machine that yields one item at a
// time; the parser reads items with up to three of look-ahead and builds
// nodes in the arena of the Set. Errors are thrown as ParseError and become
// the Result of Parse.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "internal/template/detail.h"

namespace tovra::tpl::detail {

namespace {

// Deeper nesting of blocks and parentheses than this is refused, which
// bounds the recursion of parsing, execution and printing alike.
constexpr int kMaxNesting = 100;

enum class ItemType : uint8_t {
  kError,
  kBool,
  kChar,
  kCharConstant,
  kComment,
  kComplex,
  kAssign,
  kDeclare,
  kEOF,
  kField,
  kIdentifier,
  kLeftDelim,
  kLeftParen,
  kNumber,
  kPipe,
  kRawString,
  kRightDelim,
  kRightParen,
  kSpace,
  kString,
  kText,
  kVariable,
  kKeyword,  // keywords follow
  kBlock,
  kBreak,
  kContinue,
  kDot,
  kDefine,
  kElse,
  kEnd,
  kIf,
  kNil,
  kRange,
  kTemplate,
  kWith,
};

struct Item {
  ItemType typ = ItemType::kEOF;
  size_t pos = 0;
  std::string_view val;
  int line = 0;
};

// How an item shows in messages: "EOF", the error text, <keyword>, or a
// quoted value cut to 10 characters.
std::string itemString(const Item& i) {
  if (i.typ == ItemType::kEOF) return "EOF";
  if (i.typ == ItemType::kError) return std::string(i.val);
  if (i.typ > ItemType::kKeyword) return "<" + std::string(i.val) + ">";
  if (i.val.size() > 10) {
    std::string_view v = i.val;
    size_t n = 0;
    size_t cut = 0;
    while (cut < v.size() && n < 10) {
      cut += static_cast<size_t>(format::DecodeRune(v, cut).size);
      ++n;
    }
    return Quote(v.substr(0, cut)) + "...";
  }
  return Quote(i.val);
}

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr int32_t kEof = -1;

bool isSpace(int32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }

bool isAlphaNumeric(int32_t r) {
  if (r < 0) return false;
  return r == '_' || IsGraphicLetter(static_cast<char32_t>(r)) || IsDecimalDigit(static_cast<char32_t>(r));
}

bool hasLeftTrimMarker(std::string_view s) { return s.size() >= 2 && s[0] == '-' && isSpace(s[1]); }
bool hasRightTrimMarker(std::string_view s) { return s.size() >= 2 && isSpace(s[0]) && s[1] == '-'; }

size_t countNewlines(std::string_view s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

std::string runeDescription(int32_t r) {
  // %#U: U+0041 'A'
  std::string s = "U+";
  char hex[16];
  int n = 0;
  auto u = static_cast<uint32_t>(r);
  do {
    hex[n++] = "0123456789ABCDEF"[u & 0xF];
    u >>= 4;
  } while (u != 0);
  for (int i = n; i < 4; ++i) s += '0';
  while (n > 0) s += hex[--n];
  if (format::IsPrintable(static_cast<char32_t>(r))) {
    s += " '";
    format::AppendRune(s, static_cast<char32_t>(r));
    s += '\'';
  }
  return s;
}

class Lexer {
 public:
  Lexer(std::string_view input, bool emit_comment) : input_(input), emit_comment_(emit_comment) {}

  Item NextItem() {
    while (head_ == count_) {
      if (state_ == State::kDone) return Item{ItemType::kEOF, input_.size(), {}, line_};
      head_ = count_ = 0;
      step();
    }
    return items_[head_++];
  }

 private:
  enum class State { kText, kLeftDelim, kComment, kRightDelim, kInsideAction, kSpace, kDone };

  void step() {
    switch (state_) {
      case State::kText:
        lexText();
        break;
      case State::kLeftDelim:
        lexLeftDelim();
        break;
      case State::kComment:
        lexComment();
        break;
      case State::kRightDelim:
        lexRightDelim();
        break;
      case State::kInsideAction:
        lexInsideAction();
        break;
      case State::kSpace:
        lexSpace();
        break;
      case State::kDone:
        break;
    }
  }

  int32_t next() {
    if (pos_ >= input_.size()) {
      width_ = 0;
      return kEof;
    }
    auto c = static_cast<unsigned char>(input_[pos_]);
    int32_t r;
    if (c < 0x80) {
      r = c;
      width_ = 1;
    } else {
      const format::DecodedRune d = DecodeOrReplace(input_, pos_);
      r = static_cast<int32_t>(d.rune);
      width_ = static_cast<size_t>(d.size);
    }
    pos_ += width_;
    if (r == '\n') ++line_;
    return r;
  }

  int32_t peek() {
    int32_t r = next();
    backup();
    return r;
  }

  void backup() {
    pos_ -= width_;
    if (width_ == 1 && input_[pos_] == '\n') --line_;
  }

  void emit(ItemType t) {
    items_[count_++] = Item{t, start_, input_.substr(start_, pos_ - start_), start_line_};
    start_ = pos_;
    start_line_ = line_;
  }

  void ignore() {
    line_ += static_cast<int>(countNewlines(input_.substr(start_, pos_ - start_)));
    start_ = pos_;
    start_line_ = line_;
  }

  bool accept(std::string_view valid) {
    int32_t r = next();
    if (r >= 0 && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) return true;
    backup();
    return false;
  }

  void acceptRun(std::string_view valid) {
    for (;;) {
      int32_t r = next();
      if (!(r >= 0 && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos)) break;
    }
    backup();
  }

  void errorf(std::string message) {
    error_ = std::move(message);
    items_[count_++] = Item{ItemType::kError, start_, error_, start_line_};
    state_ = State::kDone;
  }

  // Whether the input at pos_ is the right delimiter, possibly with a trim marker.
  bool atRightDelim(bool& trim) {
    std::string_view rest = input_.substr(pos_);
    if (hasRightTrimMarker(rest) && rest.substr(2).starts_with(kClose)) {
      trim = true;
      return true;
    }
    trim = false;
    return rest.starts_with(kClose);
  }

  bool atTerminator() {
    int32_t r = peek();
    if (isSpace(r)) return true;
    switch (r) {
      case kEof:
      case '.':
      case ',':
      case '|':
      case ':':
      case ')':
      case '(':
      case '}':  // the first character of the right delimiter
        return true;
      default:
        return false;
    }
  }

  void lexText() {
    size_t x = input_.find(kOpen, pos_);
    if (x != std::string_view::npos) {
      pos_ = x;
      size_t trim = 0;
      if (hasLeftTrimMarker(input_.substr(pos_ + kOpen.size()))) {
        std::string_view text = input_.substr(start_, pos_ - start_);
        size_t keep = text.find_last_not_of(" \t\r\n");
        trim = keep == std::string_view::npos ? text.size() : text.size() - keep - 1;
      }
      pos_ -= trim;
      if (pos_ > start_) {
        line_ += static_cast<int>(countNewlines(input_.substr(start_, pos_ - start_)));
        emit(ItemType::kText);
      }
      pos_ += trim;
      ignore();
      state_ = State::kLeftDelim;
      return;
    }
    pos_ = input_.size();
    if (pos_ > start_) {
      line_ += static_cast<int>(countNewlines(input_.substr(start_, pos_ - start_)));
      emit(ItemType::kText);
    }
    emit(ItemType::kEOF);
    state_ = State::kDone;
  }

  void lexLeftDelim() {
    pos_ += kOpen.size();
    bool trim = hasLeftTrimMarker(input_.substr(pos_));
    size_t after_marker = trim ? 2 : 0;
    if (input_.substr(pos_ + after_marker).starts_with(kLeftComment)) {
      pos_ += after_marker;
      ignore();
      state_ = State::kComment;
      return;
    }
    emit(ItemType::kLeftDelim);
    pos_ += after_marker;
    ignore();
    paren_depth_ = 0;
    state_ = State::kInsideAction;
  }

  void lexComment() {
    pos_ += kLeftComment.size();
    size_t i = input_.find(kRightComment, pos_);
    if (i == std::string_view::npos) return errorf("unclosed comment");
    pos_ = i + kRightComment.size();
    bool trim;
    if (!atRightDelim(trim)) return errorf("comment ends before closing delimiter");
    if (emit_comment_) {
      // Count the comment's own lines before emitting it.
      int lines = static_cast<int>(countNewlines(input_.substr(start_, pos_ - start_)));
      emit(ItemType::kComment);
      line_ += lines;
      start_line_ = line_;
    }
    if (trim) pos_ += 2;
    pos_ += kClose.size();
    if (trim) {
      std::string_view rest = input_.substr(pos_);
      size_t skip = rest.find_first_not_of(" \t\r\n");
      pos_ += skip == std::string_view::npos ? rest.size() : skip;
    }
    ignore();
    state_ = State::kText;
  }

  void lexRightDelim() {
    bool trim = hasRightTrimMarker(input_.substr(pos_));
    if (trim) {
      pos_ += 2;
      ignore();
    }
    pos_ += kClose.size();
    emit(ItemType::kRightDelim);
    if (trim) {
      std::string_view rest = input_.substr(pos_);
      size_t skip = rest.find_first_not_of(" \t\r\n");
      pos_ += skip == std::string_view::npos ? rest.size() : skip;
      ignore();
    }
    state_ = State::kText;
  }

  void lexInsideAction() {
    bool trim;
    if (atRightDelim(trim)) {
      if (paren_depth_ == 0) {
        state_ = State::kRightDelim;
        return;
      }
      return errorf("unclosed left paren");
    }
    int32_t r = next();
    if (r == kEof) return errorf("unclosed action");
    if (isSpace(r)) {
      backup();
      state_ = State::kSpace;
      return;
    }
    switch (r) {
      case '=':
        emit(ItemType::kAssign);
        return;
      case ':':
        if (next() != '=') return errorf("expected :=");
        emit(ItemType::kDeclare);
        return;
      case '|':
        emit(ItemType::kPipe);
        return;
      case '"':
        return lexQuote();
      case '`':
        return lexRawQuote();
      case '$':
        return lexVariable();
      case '\'':
        return lexChar();
      case '.':
        if (pos_ < input_.size()) {
          char c = input_[pos_];
          if (c < '0' || c > '9') return lexFieldOrVariable(ItemType::kField);
        }
        backup();
        return lexNumber();
      case '(':
        emit(ItemType::kLeftParen);
        ++paren_depth_;
        return;
      case ')':
        emit(ItemType::kRightParen);
        --paren_depth_;
        if (paren_depth_ < 0) return errorf("unexpected right paren " + runeDescription(r));
        return;
      default:
        break;
    }
    if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
      backup();
      return lexNumber();
    }
    if (isAlphaNumeric(r)) {
      backup();
      return lexIdentifier();
    }
    if (r < 0x80 && r >= 0x20 && r < 0x7F) {
      emit(ItemType::kChar);
      return;
    }
    errorf("unrecognized character in action: " + runeDescription(r));
  }

  void lexSpace() {
    int num_spaces = 0;
    while (isSpace(peek())) {
      next();
      ++num_spaces;
    }
    // A space then "-}}" is a trim marker, not a number.
    if (hasRightTrimMarker(input_.substr(pos_ - 1)) && input_.substr(pos_ + 1).starts_with(kClose)) {
      backup();
      if (num_spaces == 1) {
        state_ = State::kRightDelim;
        return;
      }
    }
    emit(ItemType::kSpace);
    state_ = State::kInsideAction;
  }

  void lexIdentifier() {
    for (;;) {
      int32_t r = next();
      if (isAlphaNumeric(r)) continue;
      backup();
      std::string_view word = input_.substr(start_, pos_ - start_);
      if (!atTerminator()) return errorf("bad character " + runeDescription(r));
      ItemType t = keyword(word);
      if (t != ItemType::kError) {
        emit(t);
      } else if (word[0] == '.') {
        emit(ItemType::kField);
      } else if (word == "true" || word == "false") {
        emit(ItemType::kBool);
      } else {
        emit(ItemType::kIdentifier);
      }
      state_ = State::kInsideAction;
      return;
    }
  }

  static ItemType keyword(std::string_view w) {
    static constexpr std::pair<std::string_view, ItemType> kKeywords[] = {
        {".", ItemType::kDot},         {"block", ItemType::kBlock},   {"break", ItemType::kBreak},
        {"continue", ItemType::kContinue}, {"define", ItemType::kDefine}, {"else", ItemType::kElse},
        {"end", ItemType::kEnd},       {"if", ItemType::kIf},         {"range", ItemType::kRange},
        {"nil", ItemType::kNil},       {"template", ItemType::kTemplate}, {"with", ItemType::kWith},
    };
    for (const auto& [k, t] : kKeywords) {
      if (k == w) return t;
    }
    return ItemType::kError;
  }

  void lexVariable() {
    if (atTerminator()) {
      emit(ItemType::kVariable);
      state_ = State::kInsideAction;
      return;
    }
    lexFieldOrVariable(ItemType::kVariable);
  }

  void lexFieldOrVariable(ItemType typ) {
    if (atTerminator()) {
      emit(typ == ItemType::kVariable ? ItemType::kVariable : ItemType::kDot);
      state_ = State::kInsideAction;
      return;
    }
    int32_t r;
    for (;;) {
      r = next();
      if (!isAlphaNumeric(r)) {
        backup();
        break;
      }
    }
    if (!atTerminator()) return errorf("bad character " + runeDescription(r));
    emit(typ);
    state_ = State::kInsideAction;
  }

  void lexChar() { lexEscaped('\'', ItemType::kCharConstant, "unterminated character constant"); }

  void lexQuote() { lexEscaped('"', ItemType::kString, "unterminated quoted string"); }

  // A literal with backslash escapes that must end on its own line.
  void lexEscaped(int32_t close, ItemType type, const char* unterminated) {
    for (;;) {
      int32_t r = next();
      if (r == '\\') {
        int32_t e = next();
        if (e != kEof && e != '\n') continue;
        return errorf(unterminated);
      }
      if (r == kEof || r == '\n') return errorf(unterminated);
      if (r == close) break;
    }
    emit(type);
    state_ = State::kInsideAction;
  }

  void lexRawQuote() {
    for (;;) {
      int32_t r = next();
      if (r == kEof) return errorf("unterminated raw quoted string");
      if (r == '`') break;
    }
    emit(ItemType::kRawString);
    state_ = State::kInsideAction;
  }

  bool scanNumber() {
    accept("+-");
    std::string_view digits = "0123456789_";
    if (accept("0")) {
      if (accept("xX")) {
        digits = "0123456789abcdefABCDEF_";
      } else if (accept("oO")) {
        digits = "01234567_";
      } else if (accept("bB")) {
        digits = "01_";
      }
    }
    acceptRun(digits);
    if (accept(".")) acceptRun(digits);
    if (digits.size() == 10 + 1 && accept("eE")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    if (digits.size() == 16 + 6 + 1 && accept("pP")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    accept("i");
    if (isAlphaNumeric(peek())) {
      next();
      return false;
    }
    return true;
  }

  void lexNumber() {
    if (!scanNumber()) {
      return errorf("bad number syntax: " + Quote(input_.substr(start_, pos_ - start_)));
    }
    int32_t sign = peek();
    if (sign == '+' || sign == '-') {
      if (!scanNumber() || input_[pos_ - 1] != 'i') {
        return errorf("bad number syntax: " + Quote(input_.substr(start_, pos_ - start_)));
      }
      emit(ItemType::kComplex);
    } else {
      emit(ItemType::kNumber);
    }
    state_ = State::kInsideAction;
  }

  std::string_view input_;
  bool emit_comment_;
  size_t pos_ = 0;
  size_t start_ = 0;
  size_t width_ = 0;
  int line_ = 1;
  int start_line_ = 1;
  int paren_depth_ = 0;
  State state_ = State::kText;
  Item items_[4];
  int head_ = 0;
  int count_ = 0;
  std::string error_;
};

// ---- parser ----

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
  Parser(Shared& shared, int depth) : s_(shared), depth_(depth) { vars_.push_back("$"); }

  void ParseTop(std::string_view name) {
    name_ = name;
    root_ = newList(peek().pos);
    while (peek().typ != ItemType::kEOF) {
      if (peek().typ == ItemType::kLeftDelim) {
        Item delim = next();
        if (nextNonSpace().typ == ItemType::kDefine) {
          Parser sub(s_, depth_);
          sub.parseDefinition();
          continue;
        }
        backup2(delim);
      }
      const Node* n = textOrAction();
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) errorf("unexpected " + n->String());
      root_->nodes.push_back(n);
    }
    add();
  }

 private:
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

  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(s_.set.arena.allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  ListNode* newList(size_t pos) {
    auto* l = make<ListNode>(NodeType::kList, pos);
    new (&l->nodes) ArenaVector<const Node*>(&s_.set.arena);
    return l;
  }

  [[noreturn]] void errorf(const std::string& message) {
    throw ParseError{"template: " + std::string(s_.set.parse_name) + ":" + std::to_string(token_[0].line) + ": " +
                     message};
  }

  // ---- tokens ----

  Item next() {
    if (peek_count_ > 0) {
      --peek_count_;
    } else {
      token_[0] = s_.lex.NextItem();
    }
    return token_[peek_count_];
  }
  void backup() { ++peek_count_; }
  void backup2(const Item& t1) {
    token_[1] = t1;
    peek_count_ = 2;
  }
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
      if (action_line_ != 0 && action_line_ != t.line) {
        extra = " in action started at " + std::string(s_.set.parse_name) + ":" + std::to_string(action_line_);
        if (t.val.ends_with(" action")) extra = extra.substr(std::string_view(" in action").size());
      }
      errorf(std::string(t.val) + extra);
    }
    errorf("unexpected " + itemString(t) + " in " + std::string(context));
  }

  // ---- nesting ----

  struct Nest {
    explicit Nest(Parser& p) : p_(p) {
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
    auto it = std::lower_bound(trees.begin(), trees.end(), name_,
                               [](const Tree* t, std::string_view n) { return t->name < n; });
    if (it == trees.end() || (*it)->name != name_) {
      trees.insert(it, newTree());
      return;
    }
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

  void parseDefinition() {
    constexpr std::string_view context = "define clause";
    Item name = expectOneOf(ItemType::kString, ItemType::kRawString, context);
    auto unquoted = Unquote(name.val);
    if (!unquoted) errorf("invalid syntax");
    name_ = copy(*unquoted);
    expect(ItemType::kRightDelim, context);
    auto [list, end] = itemList();
    root_ = list;
    if (end->type != NodeType::kEnd) errorf("unexpected " + end->String() + " in " + std::string(context));
    add();
  }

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
    if (range_depth_ == 0) errorf(std::string(context) + " outside {{range}}");
    auto* n = make<T>(type, keyword.pos);
    n->line = keyword.line;
    return n;
  }

  const Node* elseControl() {
    Item p = peekNonSpace();
    if (p.typ == ItemType::kIf) return make<Node>(NodeType::kElse, p.pos);
    Item t = expect(ItemType::kRightDelim, "else");
    return make<Node>(NodeType::kElse, t.pos);
  }

  const Node* branch(NodeType type, bool allow_else_if, std::string_view context) {
    size_t mark = vars_.size();
    const PipeNode* pipe = pipeline(context, ItemType::kRightDelim);
    if (type == NodeType::kRange) ++range_depth_;
    auto [list, next_node] = itemList();
    if (type == NodeType::kRange) --range_depth_;
    ListNode* else_list = nullptr;
    if (next_node->type == NodeType::kElse) {
      if (allow_else_if && peek().typ == ItemType::kIf) {
        // {{else if x}} is {{else}}{{if x}}...{{end}} sharing the one {{end}}.
        this->next();
        else_list = newList(next_node->pos);
        else_list->nodes.push_back(branch(NodeType::kIf, true, "if"));
      } else {
        auto [l, end] = itemList();
        else_list = l;
        if (end->type != NodeType::kEnd) errorf("expected end; found " + end->String());
      }
    }
    vars_.resize(mark);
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
      v->ident.push_back(name.substr(start, dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    return v;
  }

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
        if (context == "range" && pipe->decl.size() < 2) {
          ItemType p = peekNonSpace().typ;
          if (p == ItemType::kVariable || p == ItemType::kRightDelim || p == ItemType::kRightParen) goto decls;
          errorf("range can only initialize variables");
        }
        errorf("too many declarations in " + std::string(context));
      } else if (after.typ == ItemType::kSpace) {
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
      if (t.typ == ItemType::kSpace) continue;
      if (t.typ == ItemType::kRightDelim || t.typ == ItemType::kRightParen) {
        backup();
      } else if (t.typ != ItemType::kPipe) {
        unexpected(t, "operand");
      }
      break;
    }
    if (cmd->args.empty()) errorf("empty command");
    return cmd;
  }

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
          new (&v->ident) ArenaVector<std::string_view>(node->As<VariableNode>()->ident, &s_.set.arena);
          for (auto x : fields) v->ident.push_back(x);
          return v;
        }
        case NodeType::kBool:
        case NodeType::kString:
        case NodeType::kNumber:
        case NodeType::kNil:
        case NodeType::kDot:
          errorf("unexpected " + itemString(peek()) + " after term " + Quote(node->String()));
        default: {
          auto* c = make<ChainNode>(NodeType::kChain, chain_pos);
          c->node = node;
          new (&c->field) ArenaVector<std::string_view>(std::move(fields), &s_.set.arena);
          return c;
        }
      }
    }
    return node;
  }

  const Node* term() {
    Item t = nextNonSpace();
    switch (t.typ) {
      case ItemType::kIdentifier: {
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
    if (!text.empty() && text.back() == 'i') {
      double f;
      if (ParseFloat(text.substr(0, text.size() - 1), f) == NumStatus::kOk) {
        setComplex(n, 0, f);
        return n;
      }
    }
    uint64_t u;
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
        if (text.find_first_of(".eEpP") == std::string_view::npos) {
          errorf("integer overflow: " + Quote(text));
        }
        n->is_float = true;
        n->float64 = f;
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
    n->is_float = im == 0;
    if (n->is_float) {
      n->float64 = re;
      fromFloat(n, re);
    }
  }

  Shared& s_;
  int depth_;
  std::string_view name_;
  ListNode* root_ = nullptr;
  Item token_[3];
  int peek_count_ = 0;
  std::vector<std::string_view> vars_;
  int action_line_ = 0;
  int range_depth_ = 0;
};

}  // namespace

Set::Set() : arena(initial_, sizeof initial_), trees(&arena) {}

const Tree* Set::Find(std::string_view name) const {
  auto it = std::lower_bound(trees.begin(), trees.end(), name,
                             [](const Tree* t, std::string_view n) { return t->name < n; });
  if (it == trees.end() || (*it)->name != name) return nullptr;
  return *it;
}

Status ParseInto(Set& set, std::string_view name, std::string_view text) {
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
