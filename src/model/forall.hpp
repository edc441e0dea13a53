#pragma once
// Forall lists: the elements a constraint or custom penalty term is
// repeated over, each entry optionally restricted by a condition.
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "model/expression/conditional_expr.hpp"
#include "model/expression/visit/element_extract.hpp"

namespace tw {

struct Forall {
  Expression element;  // an Element node
  std::optional<ConditionalExpr> condition;

  friend bool operator==(const Forall&, const Forall&) = default;
};

// A list made by try_from holds no two equal elements, and every element
// that an entry's condition uses belongs to that entry or an earlier one.
class ForallList {
 public:
  ForallList() = default;

  // Checks the two invariants entry by entry, in order: "forall has
  // duplicated indices" before "forall scope error" within an entry.
  static Result<ForallList> try_from(std::vector<Forall> entries);

  const std::vector<Forall>& entries() const noexcept { return entries_; }
  bool empty() const noexcept { return entries_.empty(); }

  // The agreement of the list with the body of its holder, whose bound and
  // used elements are given: no entry's element may be bound by a reduction
  // of the body, and the entries' elements must be exactly the used ones.
  // The conditions take no part.
  Status validate_inner(const Elements& body) const;

  // "[i, (j, j != i)]"
  std::string text() const;
  // The entries' LaTeX joined by spaces; empty for an empty list.
  std::string latex_string() const;

  friend bool operator==(const ForallList&, const ForallList&) = default;

 private:
  explicit ForallList(std::vector<Forall> entries) noexcept : entries_(std::move(entries)) {}
  std::vector<Forall> entries_;
};

// What the holders of a forall list (constraints, custom penalty terms)
// share in their texts.
// `<Class>(name="<name>", expression=<body>[, forall=<list>])`; the name is
// not escaped, and an empty list leaves no trace.
std::string holder_text(const char* class_name, const std::string& name, const std::string& body,
                        const ForallList& forall);
// " & \text{<escaped name>} & \displaystyle <body> & <forall> \\": one row
// of a four-column LaTeX array.
std::string holder_latex_row(const std::string& name, const std::string& body, const ForallList& forall);
// The row alone in an array, as their _repr_latex_ shows it.
std::string holder_latex_array(const std::string& row);

}  // namespace tw
