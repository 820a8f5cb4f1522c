// The {{ }} template language of variable values.
//
// Text is copied to the output; actions between "{{" and "}}" are evaluated
// on a data Value: field chains (.Service.db.Host), variables ($x, $), the
// dot, constants, parenthesised pipelines, pipes (x | f), if/else if/else,
// range (with $k, $v :=, else, break, continue), with/else, define, template,
// block, comments ({{/* */}}) and trim markers ({{- and -}}). Built-in
// functions: and, or, not, len, index, slice, print, printf, println, eq,
// ne, lt, le, gt, ge, html, js, urlquery, call. There are no user functions.
//
// Errors read exactly as Go's text/template's, for instance
//   template: v:1: unexpected "}" in operand
//   template: v:1:15: executing "v" at <.Service.db.Host>: map has no entry for key "db"
// so that callers can rely on their shape.
//
// Differences from Go's text/template, on purpose:
// - with missing_key_error, `index` of a map with a key it does not hold fails
//   like a missing field ("map has no entry for key ..."), instead of giving an
//   empty value;
// - nesting of blocks and parentheses is limited to 100 levels, and execution
//   to ExecLimits, so that no input crashes or hangs the program.
//
// A Template is immutable after parsing; copies share the parsed trees and may
// be executed concurrently.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/template/node.h"
#include "internal/template/value.h"

namespace tovra::tpl {

namespace detail {
struct Set;
struct Tree;
}  // namespace detail

struct Options {
  // A field lookup in a map without that key fails ("map has no entry for
  // key ...") instead of giving no value.
  bool missing_key_error = false;
  // No function is known: any call, the built-ins included, fails to parse
  // with `function "index" not defined`. For callers that only inspect trees.
  bool no_functions = false;
  // Keep {{/* comments */}} in the tree as CommentNodes.
  bool keep_comments = false;
};

// What an execution used, counted as ExecLimits bounds it.
struct ExecUsage {
  size_t steps = 0;
  size_t work = 0;
};

// Bounds on one execution, beyond which it fails with an error.
struct ExecLimits {
  // Nodes walked and commands evaluated.
  size_t max_steps = 10'000'000;
  // Bytes written by this execution.
  size_t max_output = 64u << 20;
  // Bytes that built-in functions took in and gave back, the output's bytes
  // included: a step that formats a megabyte costs a megabyte, so that a few
  // steps cannot compute for hours.
  size_t max_work = SIZE_MAX;
  // When set, receives what the execution used, failed or not.
  ExecUsage* usage = nullptr;
};

class Template {
 public:
  // Parses `text` as the template called `name`. Templates defined inside it
  // with {{define}} or {{block}} become part of the same set.
  static Result<Template> Parse(std::string_view name, std::string_view text, const Options& options = {});

  std::string_view name() const;
  // The tree of this template.
  const ListNode* Root() const;
  // The tree of any template of the set, or nullptr.
  const ListNode* Lookup(std::string_view name) const;
  // The names of all templates of the set (this one included), ascending.
  std::vector<std::string_view> Names() const;

  // Runs the template on `data`, appending to `out`. On failure `out` keeps
  // what was written before the error.
  Status Execute(const Value& data, std::string& out, const ExecLimits& limits = {}) const;

 private:
  Template(std::shared_ptr<const detail::Set> set, const detail::Tree* tree) : set_(std::move(set)), tree_(tree) {}

  std::shared_ptr<const detail::Set> set_;
  const detail::Tree* tree_;
};

}  // namespace tovra::tpl
