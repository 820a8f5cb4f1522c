/*
 * Turns a parse tree back into template text and walks it for callers. Nodes have no virtual
 * methods: the functions switch on Node::type and cast with As<T>(), so the tag must match the
 * struct that was built. String() runs WriteTo() on an empty string, and WriteTo() calls itself
 * for children, appending to that one string. IsEmptyTree() and Walk() recurse in the same way,
 * and none of them changes a node.
 */
#include "internal/template/node.h"

#include "internal/template/detail.h"

namespace tovra::tpl {

namespace {

// Field names are stored without dots and variables with their $, so leading_dot is true for {"A",
// "B"}, giving .A.B, and false for {"$x", "A"}, giving $x.A.
void writeIdents(std::string& out, const ArenaVector<std::string_view>& idents, bool leading_dot) {
  for (size_t i = 0; i < idents.size(); ++i) {
    if (i > 0 || leading_dot) out += '.';
    out += idents[i];
  }
}

void writePipe(std::string& out, const PipeNode* pipe) {
  if (!pipe->decl.empty()) {
    for (size_t i = 0; i < pipe->decl.size(); ++i) {
      if (i > 0) out += ", ";
      pipe->decl[i]->WriteTo(out);
    }
    out += " := ";
  }
  for (size_t i = 0; i < pipe->cmds.size(); ++i) {
    if (i > 0) out += " | ";
    pipe->cmds[i]->WriteTo(out);
  }
}

// An else-if has no form of its own: the parser stores it as an if inside else_list, so it comes
// out as {{else}}{{if ...}}...{{end}}{{end}}.
void writeBranch(std::string& out, std::string_view keyword, const BranchNode* b) {
  out += "{{";
  out += keyword;
  out += ' ';
  writePipe(out, b->pipe);
  out += "}}";
  b->list->WriteTo(out);
  if (b->else_list != nullptr) {
    out += "{{else}}";
    b->else_list->WriteTo(out);
  }
  out += "{{end}}";
}

}  // namespace

std::string Node::String() const {
  std::string out;
  WriteTo(out);
  return out;
}

// The braces come from the node that stands for a whole action, not from the pipeline inside it,
// so a PipeNode or CommandNode printed by itself comes out bare. A new NodeType needs a case here,
// as there is no default and it would print nothing.
void Node::WriteTo(std::string& out) const {
  switch (type) {
    case NodeType::kText:
      out += As<TextNode>()->text;
      return;
    case NodeType::kComment:
      out += "{{";
      out += As<CommentNode>()->text;
      out += "}}";
      return;
    case NodeType::kAction:
      out += "{{";
      writePipe(out, As<ActionNode>()->pipe);
      out += "}}";
      return;
    case NodeType::kBool:
      out += As<BoolNode>()->value ? "true" : "false";
      return;
    case NodeType::kChain: {
      auto* c = As<ChainNode>();
      // A PipeNode prints without parentheses, so its parent adds them; otherwise (.A).B would
      // come out as .A.B.
      if (c->node->type == NodeType::kPipe) {
        out += '(';
        c->node->WriteTo(out);
        out += ')';
      } else {
        c->node->WriteTo(out);
      }
      for (auto f : c->field) {
        out += '.';
        out += f;
      }
      return;
    }
    case NodeType::kCommand: {
      auto* c = As<CommandNode>();
      for (size_t i = 0; i < c->args.size(); ++i) {
        if (i > 0) out += ' ';
        // Without the parentheses, f (g .X) would read back as f with two arguments.
        if (c->args[i]->type == NodeType::kPipe) {
          out += '(';
          c->args[i]->WriteTo(out);
          out += ')';
        } else {
          c->args[i]->WriteTo(out);
        }
      }
      return;
    }
    case NodeType::kDot:
      out += '.';
      return;
    case NodeType::kField:
      writeIdents(out, As<FieldNode>()->ident, true);
      return;
    case NodeType::kIdentifier:
      out += As<IdentifierNode>()->ident;
      return;
    case NodeType::kIf:
      writeBranch(out, "if", As<BranchNode>());
      return;
    case NodeType::kRange:
      writeBranch(out, "range", As<BranchNode>());
      return;
    case NodeType::kWith:
      writeBranch(out, "with", As<BranchNode>());
      return;
    case NodeType::kList:
      for (auto* n : As<ListNode>()->nodes) n->WriteTo(out);
      return;
    case NodeType::kNil:
      out += "nil";
      return;
    case NodeType::kNumber:
      out += As<NumberNode>()->text;
      return;
    case NodeType::kPipe:
      writePipe(out, As<PipeNode>());
      return;
    case NodeType::kString:
      out += As<StringNode>()->quoted;
      return;
    case NodeType::kTemplate: {
      auto* t = As<TemplateNode>();
      out += "{{template ";
      format::AppendQuote(out, t->name);
      if (t->pipe != nullptr) {
        out += ' ';
        writePipe(out, t->pipe);
      }
      out += "}}";
      return;
    }
    case NodeType::kVariable:
      writeIdents(out, As<VariableNode>()->ident, false);
      return;
    case NodeType::kBreak:
      out += "{{break}}";
      return;
    case NodeType::kContinue:
      out += "{{continue}}";
      return;
    // The parser prints these two kinds in messages such as "unexpected {{end}}".
    case NodeType::kElse:
      out += "{{else}}";
      return;
    case NodeType::kEnd:
      out += "{{end}}";
      return;
  }
}

// Stops at the first node that counts as content. An action counts even when it does no more than
// declare a variable.
bool IsEmptyTree(const Node* node) {
  if (node == nullptr) return true;
  switch (node->type) {
    case NodeType::kComment:
      return true;
    case NodeType::kList:
      for (auto* n : node->As<ListNode>()->nodes) {
        if (!IsEmptyTree(n)) return false;
      }
      return true;
    case NodeType::kText:
      return format::TrimUnicodeSpace(node->As<TextNode>()->text).empty();
    default:
      return false;
  }
}

void Walk(const Node* n, const std::function<void(const Node*)>& visit) {
  // Lets the calls below pass an absent child, such as a null else_list, without a test.
  if (n == nullptr) return;
  visit(n);
  switch (n->type) {
    case NodeType::kList:
      for (const Node* c : n->As<ListNode>()->nodes) Walk(c, visit);
      return;
    case NodeType::kAction:
      Walk(n->As<ActionNode>()->pipe, visit);
      return;
    case NodeType::kPipe:
      for (const Node* c : n->As<PipeNode>()->cmds) Walk(c, visit);
      return;
    case NodeType::kCommand:
      // A parenthesised pipeline is an argument too, so its commands are reached through the kPipe
      // case.
      for (const Node* c : n->As<CommandNode>()->args) Walk(c, visit);
      return;
    case NodeType::kIf:
    case NodeType::kRange:
    case NodeType::kWith: {
      const auto* b = n->As<BranchNode>();
      Walk(b->pipe, visit);
      Walk(b->list, visit);
      Walk(b->else_list, visit);
      return;
    }
    default:
      return;
  }
}

}  // namespace tovra::tpl
