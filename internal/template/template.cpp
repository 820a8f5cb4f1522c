/*
 * Parses text into a set of trees that the returned Template and its copies share, and answers
 * name and tree lookups from that set.
 */
#include "internal/template/template.h"

#include "internal/template/detail.h"

namespace tovra::tpl {

Result<Template> Template::Parse(std::string_view name, std::string_view text, const Options& options) {
  auto set = std::make_shared<detail::Set>();
  set->options = {options.missing_key_error, options.no_functions, options.keep_comments};
  TOVRA_TRY(detail::ParseInto(*set, name, text));
  // The lookup must come before the move below, which leaves set empty.
  const detail::Tree* tree = set->Find(name);
  return Template(std::move(set), tree);
}

std::string_view Template::name() const { return tree_->name; }

const ListNode* Template::Root() const { return tree_->root; }

const ListNode* Template::Lookup(std::string_view name) const {
  const detail::Tree* t = set_->Find(name);
  return t == nullptr ? nullptr : t->root;
}

std::vector<std::string_view> Template::Names() const {
  std::vector<std::string_view> names;
  names.reserve(set_->trees.size());
  // The views point into the trees' own names, so they must not outlive the set.
  for (const detail::Tree* t : set_->trees) names.push_back(t->name);
  return names;
}

}  // namespace tovra::tpl
