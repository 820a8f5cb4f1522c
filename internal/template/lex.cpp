/*
 * Splits template source into items with a state machine. NextItem calls step() when its small
 * queue runs dry; the current state reads input, queues items through emit() or errorf(), and sets
 * state_ for the next step. start_ and pos_ bound the stretch being read, start_line_ and line_
 * give its first and current line, so a state closes one stretch with emit() or ignore() before
 * beginning another. Text outside actions is searched in bulk, while inside an action next() and
 * backup() move rune by rune. Item values are views of the input, except an error's message, which
 * lives in error_.
 */
#include "internal/template/lex.h"

#include <algorithm>

#include "internal/template/detail.h"

namespace tovra::tpl::detail {

namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr int32_t kEof = -1;

bool isSpace(int32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }

bool isAlphaNumeric(int32_t r) {
  // kEof is -1, which the casts below would turn into a huge code point.
  if (r < 0) return false;
  return r == '_' || IsGraphicLetter(static_cast<char32_t>(r)) || IsDecimalDigit(static_cast<char32_t>(r));
}

// The space is part of the marker: "{{- 3}}" trims, while "{{-3}}" holds the number -3.
bool hasLeftTrimMarker(std::string_view s) { return s.size() >= 2 && s[0] == '-' && isSpace(s[1]); }
bool hasRightTrimMarker(std::string_view s) { return s.size() >= 2 && isSpace(s[0]) && s[1] == '-'; }

size_t countNewlines(std::string_view s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// A rune as errors show it, "U+0041 'A'", the %#U of the print functions.
std::string runeDescription(int32_t r) {
  const Value rune[] = {Value::Int(r)};
  std::string s;
  Sprintf(s, "%#U", rune);
  return s;
}

}  // namespace

std::string ItemString(const Item& i) {
  if (i.typ == ItemType::kEOF) return "EOF";
  if (i.typ == ItemType::kError) return std::string(i.val);
  // Relies on the order of ItemType, where the keyword kinds stand after kKeyword.
  if (i.typ > ItemType::kKeyword) return "<" + std::string(i.val) + ">";
  if (i.val.size() > 10) {
    std::string_view v = i.val;
    size_t n = 0;
    size_t cut = 0;
    // The cut moves by decoded runes, not bytes, so it does not split a multi-byte character.
    while (cut < v.size() && n < 10) {
      cut += static_cast<size_t>(format::DecodeRune(v, cut).size);
      ++n;
    }
    return Quote(v.substr(0, cut)) + "...";
  }
  return Quote(i.val);
}

void Lexer::step() {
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

// Leaves the rune's byte length in width_ for backup(); at the end that is 0, so backing up from
// kEof moves nothing. Newlines are counted here, so code that moves pos_ by hand has to count them
// itself.
int32_t Lexer::next() {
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

int32_t Lexer::peek() {
  int32_t r = next();
  backup();
  return r;
}

// Steps back by width_, which still describes the last rune read, even after a peek(). A second
// call without a next() between them would move back by the same width again.
void Lexer::backup() {
  pos_ -= width_;
  if (width_ == 1 && input_[pos_] == '\n') --line_;
}

// Queues the input from start_ to pos_ under the line where it began. line_ should already include
// the item's newlines, because the next item's start_line_ comes from it. The index into the four
// slots of items_ is not checked, so a step must stay within four items.
void Lexer::emit(ItemType t) {
  items_[count_++] = Item{t, start_, input_.substr(start_, pos_ - start_), start_line_};
  start_ = pos_;
  start_line_ = line_;
}

// For stretches passed over by moving pos_ directly. Newlines read with next() are in line_
// already and would be counted twice.
void Lexer::ignore() {
  line_ += static_cast<int>(countNewlines(input_.substr(start_, pos_ - start_)));
  start_ = pos_;
  start_line_ = line_;
}

bool Lexer::accept(std::string_view valid) {
  int32_t r = next();
  // The range test comes before the cast to char, so a wider code point cannot match by its low
  // byte.
  if (r >= 0 && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) return true;
  backup();
  return false;
}

void Lexer::acceptRun(std::string_view valid) {
  for (;;) {
    int32_t r = next();
    if (!(r >= 0 && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos)) break;
  }
  backup();
}

// The item's val is a view of error_, so the message is stored there first. kDone stops the
// machine, and NextItem gives EOF once the error has been taken.
void Lexer::errorf(std::string message) {
  error_ = std::move(message);
  items_[count_++] = Item{ItemType::kError, start_, error_, start_line_};
  state_ = State::kDone;
}

// Whether the input at pos_ is the right delimiter, possibly with a trim marker.
bool Lexer::atRightDelim(bool& trim) {
  std::string_view rest = input_.substr(pos_);
  // The space and minus must be followed directly by "}}", so " -3}}" is not a delimiter.
  if (hasRightTrimMarker(rest) && rest.substr(2).starts_with(kClose)) {
    trim = true;
    return true;
  }
  trim = false;
  return rest.starts_with(kClose);
}

// Tells whether a word may end here, consuming nothing. It makes .Name"x" an error rather than two
// adjoining items.
bool Lexer::atTerminator() {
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

void Lexer::lexText() {
  size_t x = input_.find(kOpen, pos_);
  if (x != std::string_view::npos) {
    pos_ = x;
    size_t trim = 0;
    if (hasLeftTrimMarker(input_.substr(pos_ + kOpen.size()))) {
      std::string_view text = input_.substr(start_, pos_ - start_);
      size_t keep = text.find_last_not_of(" \t\r\n");
      // For the text "a \n", keep is 0 and trim is 3 - 0 - 1 = 2, which leaves "a". Text of white
      // space alone is trimmed whole.
      trim = keep == std::string_view::npos ? text.size() : text.size() - keep - 1;
    }
    pos_ -= trim;
    if (pos_ > start_) {
      // find() passed these newlines without next(), so they are added by hand; ignore() below
      // counts those in the trimmed part.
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

void Lexer::lexLeftDelim() {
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

void Lexer::lexComment() {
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
    // emit() has just set start_line_ from the old line_, so both are moved past the comment;
    // ignore() below counts what follows it.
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

// Expects pos_ at "}}" or at the space of " -}}". The marker is dropped before the emit, so the
// item's value is "}}" either way.
void Lexer::lexRightDelim() {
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

// Reads one item of an action. The closing delimiter is tested first, since the space and minus of
// " -}}" would otherwise be read as items. A branch that leaves state_ alone comes back here for
// the next item.
void Lexer::lexInsideAction() {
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
      // A dot before a digit starts a number such as .5, so it is given back for lexNumber() to
      // read.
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
  // Other printable ASCII passes as kChar, such as the comma in "range $i, $x"; the parser decides
  // whether it fits.
  if (r < 0x80 && r >= 0x20 && r < 0x7F) {
    emit(ItemType::kChar);
    return;
  }
  errorf("unrecognized character in action: " + runeDescription(r));
}

// Entered with pos_ on a space, so the loop moves at least one byte and pos_ - 1 below stays in
// range.
void Lexer::lexSpace() {
  int num_spaces = 0;
  while (isSpace(peek())) {
    next();
    ++num_spaces;
  }
  // A space then "-}}" is a trim marker, not a number.
  if (hasRightTrimMarker(input_.substr(pos_ - 1)) && input_.substr(pos_ + 1).starts_with(kClose)) {
    // width_ still belongs to the '-' that peek() saw, so this lands on the last space and leaves
    // it to the marker. Of three spaces before "-}}", two become a space item; of one, nothing is
    // left to queue.
    backup();
    if (num_spaces == 1) {
      state_ = State::kRightDelim;
      return;
    }
  }
  emit(ItemType::kSpace);
  state_ = State::kInsideAction;
}

void Lexer::lexIdentifier() {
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

// kError stands for "not a keyword"; lexIdentifier() tests for it and does not queue it.
ItemType Lexer::keyword(std::string_view w) {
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

void Lexer::lexVariable() {
  if (atTerminator()) {
    emit(ItemType::kVariable);
    state_ = State::kInsideAction;
    return;
  }
  lexFieldOrVariable(ItemType::kVariable);
}

// The '.' or '$' has been read already, and stands alone if a terminator follows. A name stops at
// the next dot, so "$x.A" gives the variable "$x" and then the field ".A".
void Lexer::lexFieldOrVariable(ItemType typ) {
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

void Lexer::lexChar() { lexEscaped('\'', ItemType::kCharConstant, "unterminated character constant"); }

void Lexer::lexQuote() { lexEscaped('"', ItemType::kString, "unterminated quoted string"); }

// A literal with backslash escapes that must end on its own line.
void Lexer::lexEscaped(int32_t close, ItemType type, const char* unterminated) {
  for (;;) {
    int32_t r = next();
    // The rune after a backslash is passed over, so an escaped quote does not close the literal.
    // The parser checks the escapes when it unquotes the value.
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

// Newlines are allowed, and next() counts them while start_line_ keeps the item's first line.
void Lexer::lexRawQuote() {
  for (;;) {
    int32_t r = next();
    if (r == kEof) return errorf("unterminated raw quoted string");
    if (r == '`') break;
  }
  emit(ItemType::kRawString);
  state_ = State::kInsideAction;
}

// Scans loosely and leaves the value to the parser. A letter or digit straight after the number is
// taken in before failing, so the message for "3x" shows "3x".
bool Lexer::scanNumber() {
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
  // The length of digits tells the base: 11 characters mean decimal, with an e exponent, and 23
  // mean hexadecimal, with p. A change to those strings has to be matched here.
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

void Lexer::lexNumber() {
  if (!scanNumber()) {
    return errorf("bad number syntax: " + Quote(input_.substr(start_, pos_ - start_)));
  }
  // A sign straight after a number means a complex constant: "1+2i" is one item, "1+2" fails for
  // want of the i, and "1 +2" is two numbers.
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

}  // namespace tovra::tpl::detail
