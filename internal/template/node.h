// The parse tree of a template, for callers that walk it (to find which
// names a value refers to, say). Nodes live in the arena of the parsed
// template and stay valid as long as any copy of its Template does; they
// are read-only. Check Node::type before casting with As<T>().
//
// String() renders a node back as template text; execution errors show it
// between angle brackets ("at <.Service.db.Host>").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::tpl {

enum class NodeType : uint8_t {
  kText,        // TextNode: plain text
  kAction,      // ActionNode: {{pipeline}}
  kBool,        // BoolNode
  kChain,       // ChainNode: (pipeline).Field.Field
  kCommand,     // CommandNode: one stage of a pipeline
  kDot,         // DotNode: .
  kField,       // FieldNode: .A.B
  kIdentifier,  // IdentifierNode: a function name
  kIf,          // IfNode
  kList,        // ListNode
  kNil,         // NilNode
  kNumber,      // NumberNode
  kPipe,        // PipeNode
  kRange,       // RangeNode
  kString,      // StringNode
  kTemplate,    // TemplateNode: {{template "name" pipeline}} (and {{block}})
  kVariable,    // VariableNode: $x.A.B
  kWith,        // WithNode
  kComment,     // CommentNode (kept only when parsing with keep_comments)
  kBreak,       // BreakNode
  kContinue,    // ContinueNode
  kElse,        // parser-internal, never in a finished tree
  kEnd,         // parser-internal, never in a finished tree
};

template <class T>
using ArenaVector = std::pmr::vector<T>;

struct Node {
  NodeType type;
  size_t pos;  // byte offset of the node in the template text

  std::string String() const;
  void WriteTo(std::string& out) const;

  template <class T>
  const T* As() const {
    return static_cast<const T*>(this);
  }
};

struct ListNode : Node {
  ArenaVector<const Node*> nodes;
};

struct TextNode : Node {
  std::string_view text;
};

struct CommentNode : Node {
  std::string_view text;  // with its /* */
};

struct VariableNode : Node {
  // "$x" (or "$") followed by the field names: $x.A.B is {"$x", "A", "B"}.
  ArenaVector<std::string_view> ident;
};

struct CommandNode : Node {
  // Operands: the first is the function, field, variable, chain, constant
  // or parenthesised pipeline (a PipeNode) being run.
  ArenaVector<const Node*> args;
};

struct PipeNode : Node {
  int line;
  bool is_assign;                           // $x = ... rather than $x := ...
  ArenaVector<const VariableNode*> decl;    // declared or assigned variables
  ArenaVector<const CommandNode*> cmds;     // the stages, separated by |
};

struct ActionNode : Node {
  int line;
  const PipeNode* pipe;
};

struct IdentifierNode : Node {
  std::string_view ident;
};

struct DotNode : Node {};
struct NilNode : Node {};

struct FieldNode : Node {
  ArenaVector<std::string_view> ident;  // .A.B is {"A", "B"}
};

struct ChainNode : Node {
  const Node* node;                     // the operand, usually a PipeNode
  ArenaVector<std::string_view> field;  // the fields after it, without dots
};

struct BoolNode : Node {
  bool value;
};

struct NumberNode : Node {
  // Which interpretations of the literal are exact.
  bool is_int = false;
  bool is_uint = false;
  bool is_float = false;
  bool is_complex = false;
  int64_t int64 = 0;
  uint64_t uint64 = 0;
  double float64 = 0;
  double complex_real = 0;
  double complex_imag = 0;
  std::string_view text;  // as written
};

struct StringNode : Node {
  std::string_view quoted;  // as written, with quotes
  std::string_view text;    // the value
};

// if, range and with.
struct BranchNode : Node {
  int line;
  const PipeNode* pipe;
  const ListNode* list;
  const ListNode* else_list;  // nullptr when there is no else
};

struct IfNode : BranchNode {};
struct RangeNode : BranchNode {};
struct WithNode : BranchNode {};

struct BreakNode : Node {
  int line;
};

struct ContinueNode : Node {
  int line;
};

struct TemplateNode : Node {
  int line;
  std::string_view name;
  const PipeNode* pipe;  // nullptr when no data is passed
};

// True when the tree holds nothing but white-space text and comments; such a
// tree may be replaced by a later definition of the same name.
bool IsEmptyTree(const Node* node);

// Calls visit on n and then, depth first, on the nodes through which its
// actions read data: a list's nodes in order, an action's pipeline, a
// pipeline's commands (not its variable declarations), a command's arguments,
// and the pipeline, list and else list of if, range and with. Other nodes
// (text, constants, chains, template calls) are visited but not entered.
// Does nothing for nullptr.
void Walk(const Node* n, const std::function<void(const Node*)>& visit);

}  // namespace tovra::tpl
