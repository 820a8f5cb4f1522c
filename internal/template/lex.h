// The lexer of the template language: a state machine over the source that
// yields one item at a time, holding at most four items in hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovra::tpl::detail {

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
std::string ItemString(const Item& i);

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

  // Runs the current state, which emits items and picks the next state.
  void step();

  // Reading runes: kEof at the end; backup() undoes one next().
  int32_t next();
  int32_t peek();
  void backup();
  void emit(ItemType t);
  void ignore();
  bool accept(std::string_view valid);
  void acceptRun(std::string_view valid);
  void errorf(std::string message);
  // Whether the input at pos_ is the right delimiter, possibly with a trim marker.
  bool atRightDelim(bool& trim);
  bool atTerminator();

  // The states.
  void lexText();
  void lexLeftDelim();
  void lexComment();
  void lexRightDelim();
  void lexInsideAction();
  void lexSpace();
  void lexIdentifier();
  static ItemType keyword(std::string_view w);
  void lexVariable();
  void lexFieldOrVariable(ItemType typ);
  void lexChar();
  void lexQuote();
  // A literal with backslash escapes that must end on its own line.
  void lexEscaped(int32_t close, ItemType type, const char* unterminated);
  void lexRawQuote();
  bool scanNumber();
  void lexNumber();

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

}  // namespace tovra::tpl::detail
