/*
 * Builds and checks forall lists and renders them as text and LaTeX. try_from checks an entry list
 * on its own, and validate_inner checks it against the elements that extract_elements finds in the
 * holder's body. Both compare elements by element equality through ElementRefs. text and
 * latex_string render the entries in order, and the holder_ helpers wrap a holder's name, body and
 * list into the strings that constraints and custom penalty terms show.
 */
#include "model/forall.hpp"

#include <algorithm>

#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/operand.hpp"
#include "print/printer.hpp"
#include "print/util.hpp"

namespace tw {

namespace {

// Names joined by ", ".
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// The names of the elements of `set` that `other` lacks. The set's own
// order is a hash order; sorting the names keeps messages stable.
std::vector<std::string> names_missing_from(const ElementRefs& set, const ElementRefs& other) {
  std::vector<std::string> out;
  for (const Expression* e : set)
    if (!other.contains(e)) out.push_back(operand_name(*e));
  std::sort(out.begin(), out.end());
  return out;
}

// A condition's user LaTeX wins over its rendering.
std::string condition_latex(const ConditionalExpr& condition) {
  const std::optional<std::string>* own = condition.custom_latex();
  return own != nullptr && own->has_value() ? **own : render(condition, PrintMode::Latex);
}

// The set an element ranges over, in LaTeX: a range [start, end) as
// \left\{start,\ldots,end - 1\right\}, each bound through the Expression
// entry (where a bound's user LaTeX wins); any other set as itself.
std::string set_latex(const Set& set) {
  // For a range [0, n) the end is shown through sub(n, 1), giving \left\{0,\ldots,n - 1\right\}.
  if (set.kind() != SetKind::Range) return render(set.operand(), PrintMode::Latex);
  std::string out = "\\left\\{";
  out += render_expression(set.start(), PrintMode::Latex);
  out += ",\\ldots,";
  out += render_expression(sub(set.end(), Expression::integer(1)), PrintMode::Latex);
  out += "\\right\\}";
  return out;
}

// Without a condition this gives "\forall i \in S". With one it gives "\forall i \in \left\{i \in
// S \mid c \right\}", where c is the condition's LaTeX.
std::string entry_latex(const Forall& entry) {
  const std::string element = render(entry.element, PrintMode::Latex);
  const std::string set = set_latex(entry.element.as<Element>().belong_to());
  if (!entry.condition) return "\\forall " + element + " \\in " + set;
  return "\\forall " + element + " \\in \\left\\{" + element + " \\in " + set + " \\mid " +
         condition_latex(*entry.condition) + " \\right\\}";
}

}  // namespace

Result<ForallList> ForallList::try_from(std::vector<Forall> entries) {
  {
    ElementRefs declared;
    for (const Forall& entry : entries) {
      // The current element is inserted before its condition is checked, so a condition may use
      // its own entry's element.
      if (!declared.insert(&entry.element).second) return Error::modeling("forall has duplicated indices");
      if (!entry.condition) continue;
      // Only the condition's free elements must be declared, since an element that a reduction in
      // the condition binds is its own. With entries [i, (j, j != i)] the list passes, but [(j, j
      // != i), i] fails with the scope error because i is declared later.
      for (const Expression* used : extract_elements_conditional_expr(*entry.condition).free_elements)
        if (!declared.contains(used)) return Error::modeling("forall scope error");
    }
  }
  return ForallList(std::move(entries));
}

Status ForallList::validate_inner(const Elements& body) const {
  ElementRefs forall;
  std::vector<std::string> bound;
  for (const Forall& entry : entries_) {
    forall.insert(&entry.element);
    // Bound names keep entry order and are not sorted.
    if (body.bound_elements.contains(&entry.element)) bound.push_back(operand_name(entry.element));
  }
  // A bound element stops the check before the set comparison, so at most one of the two messages
  // is given.
  if (!bound.empty()) {
    return Error::modeling("Invalid forall -- Elements in forall list are already associated with operators in the "
                           "expression: " +
                           joined(bound));
  }
  // For body free elements {i, j} and a list {i, k}, `unlisted` is [j] and `unused` is [k], and
  // both lines are added to the message.
  std::vector<std::string> unlisted = names_missing_from(body.free_elements, forall);
  std::vector<std::string> unused = names_missing_from(forall, body.free_elements);
  if (unlisted.empty() && unused.empty()) return ok_status();
  std::string message = "Invalid forall:";
  if (!unlisted.empty())
    message += "\nExpression contained elements not used in the forall list or any operator: " + joined(unlisted);
  if (!unused.empty())
    message += "\nForall list contained elements not in expression or already associated with operators: " +
               joined(unused);
  return Error::modeling(std::move(message));
}

std::string ForallList::text() const {
  std::string out = "[";
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    if (k > 0) out += ", ";
    const Forall& entry = entries_[k];
    // An entry without a condition prints as its bare element, and one with a condition prints as
    // a "(element, condition)" pair.
    if (!entry.condition) {
      out += render(entry.element, PrintMode::Str);
    } else {
      out += '(';
      out += render(entry.element, PrintMode::Str);
      out += ", ";
      out += render(*entry.condition, PrintMode::Str);
      out += ')';
    }
  }
  return out + "]";
}

std::string ForallList::latex_string() const {
  std::string out;
  for (const Forall& entry : entries_) {
    if (!out.empty()) out += " ";
    out += entry_latex(entry);
  }
  return out;
}

std::string holder_latex_row(const std::string& name, const std::string& body, const ForallList& forall) {
  return " & \\text{" + escape_latex_special_character(name) + "} & \\displaystyle " + body + " & " +
         forall.latex_string() + " \\\\";
}

std::string holder_text(const char* class_name, const std::string& name, const std::string& body,
                        const ForallList& forall) {
  std::string out = std::string(class_name) + "(name=\"" + name + "\", expression=" + body;
  // An empty list adds no forall part, so the text ends right after the body.
  if (!forall.empty()) out += ", forall=" + forall.text();
  return out + ")";
}

std::string holder_latex_array(const std::string& row) { return "\\begin{array}{cccc}\n" + row + "\n\\end{array}"; }

}  // namespace tw
