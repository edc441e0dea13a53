#pragma once
// The messages of the model format (package `tarnwick`), as plain records.
//
// Expressions are not nested messages: an `Expr` or a `ForallList` carries a
// flat node list, and a node names its operands by their position in that
// list. So the deepest message path is a handful of levels whatever the size
// of the model, and the codec may recurse along the schema.
//
// Every oneof is a variant whose index is the field number of its member
// (index 0, `std::monostate`, is "not set"); the codec relies on that.
// Enumerations and reference codes are raw 32-bit numbers, since the decoder
// keeps numbers no enumeration defines; the accessors at the end give their
// meaning.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tw::pb {

using NodeId = std::uint64_t;
using NodeIds = std::vector<NodeId>;

struct NumberLit {
  std::int32_t type = 0;
  std::uint64_t value = 0;  // the 64 bits of the double or of the two's-complement integer
  friend bool operator==(const NumberLit&, const NumberLit&) = default;
};

struct Placeholder {
  std::string name;
  std::uint64_t ndim = 0;
  friend bool operator==(const Placeholder&, const Placeholder&) = default;
};

struct Bound {
  std::int32_t type = 0;
  NodeId bound_id = 0;
  friend bool operator==(const Bound&, const Bound&) = default;
};

struct DecisionVar {
  std::int32_t type = 0;
  std::string name;
  NodeIds shape_ids;
  std::optional<Bound> lower_bound;
  std::optional<Bound> upper_bound;
  friend bool operator==(const DecisionVar&, const DecisionVar&) = default;
};

struct ArrayLength {
  std::int32_t type = 0;
  NodeId array_id = 0;
  std::uint64_t axis = 0;
  friend bool operator==(const ArrayLength&, const ArrayLength&) = default;
};

struct UnaryOp {
  std::int32_t kind = 0;
  NodeId operand_id = 0;
  friend bool operator==(const UnaryOp&, const UnaryOp&) = default;
};

struct BinaryOp {
  std::int32_t kind = 0;
  NodeId left_id = 0;
  NodeId right_id = 0;
  friend bool operator==(const BinaryOp&, const BinaryOp&) = default;
};

struct CommutativeOp {
  std::int32_t kind = 0;
  NodeIds term_ids;
  friend bool operator==(const CommutativeOp&, const CommutativeOp&) = default;
};

struct Range {
  NodeId start_id = 0;
  NodeId end_id = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

struct Element {
  std::string name;
  std::uint64_t ndim = 0;
  // Field 3 `bound` or field 4 `range`; indices 1 and 2 are placeholders so
  // that the index is the field number.
  std::variant<std::monostate, std::monostate, std::monostate, Bound, Range> belong_to;
  friend bool operator==(const Element&, const Element&) = default;
};

struct Subscript {
  std::uint64_t ndim = 0;
  std::int32_t type = 0;
  NodeId variable_id = 0;
  NodeIds subscript_ids;
  friend bool operator==(const Subscript&, const Subscript&) = default;
};

struct Index {
  NodeId element_id = 0;
  std::optional<NodeId> condition_id;  // the one field with explicit presence
  friend bool operator==(const Index&, const Index&) = default;
};

struct ReductionOp {
  std::int32_t kind = 0;
  std::optional<Index> index;
  NodeId operand_id = 0;
  friend bool operator==(const ReductionOp&, const ReductionOp&) = default;
};

struct ExprNode {
  std::variant<std::monostate, NumberLit, Placeholder, DecisionVar, ArrayLength, UnaryOp, BinaryOp, CommutativeOp,
               Element, Subscript, ReductionOp>
      kind;
  friend bool operator==(const ExprNode&, const ExprNode&) = default;
};

// Consistent with ==: equal nodes hash alike.
struct ExprNodeHash {
  std::size_t operator()(const ExprNode& node) const noexcept;
};

struct Expr {
  std::string id;
  NodeId root_id = 0;
  std::vector<ExprNode> expr_nodes;
  friend bool operator==(const Expr&, const Expr&) = default;
};

struct ForallList {
  std::vector<Index> indices;
  std::vector<ExprNode> expr_nodes;
  friend bool operator==(const ForallList&, const ForallList&) = default;
};

struct Constraint {
  std::string id;
  std::string name;
  std::int32_t sense = 0;
  std::optional<Expr> left;
  std::optional<Expr> right;
  std::optional<ForallList> forall_list;
  friend bool operator==(const Constraint&, const Constraint&) = default;
};

struct CustomPenaltyTerm {
  std::string id;
  std::string name;
  std::optional<Expr> term;
  std::optional<ForallList> forall_list;
  friend bool operator==(const CustomPenaltyTerm&, const CustomPenaltyTerm&) = default;
};

struct Problem {
  std::string id;
  std::string name;
  std::int32_t sense = 0;
  std::optional<Expr> objective_function;
  std::unordered_map<std::string, Constraint> constraints;
  std::unordered_map<std::string, CustomPenaltyTerm> custom_penalty_terms;
  friend bool operator==(const Problem&, const Problem&) = default;
};

struct Header {
  std::string id;
  std::uint64_t version = 0;
  // Fields 3 to 6: problem, constraint, custom_penalty_term, expr.
  std::variant<std::monostate, std::monostate, std::monostate, Problem, Constraint, CustomPenaltyTerm, Expr> body;
  friend bool operator==(const Header&, const Header&) = default;
};

// Field numbers of the oneof members, which are their variant indices.
namespace field {
inline constexpr std::size_t kNumberLit = 1, kPlaceholder = 2, kDecisionVar = 3, kArrayLength = 4, kUnaryOp = 5,
                             kBinaryOp = 6, kCommutativeOp = 7, kElement = 8, kSubscript = 9, kReductionOp = 10;
inline constexpr std::size_t kBound = 3, kRange = 4;
inline constexpr std::size_t kProblem = 3, kConstraint = 4, kCustomPenaltyTerm = 5, kExpr = 6;
}  // namespace field

// The enumerations of the schema, with their wire numbers.
enum class ProblemSense : std::int32_t { Unspecified = 0, Minimize = 1, Maximize = 2 };
enum class ConstraintSense : std::int32_t { Unspecified = 0, Equal = 1, LessThanEqual = 2, GreaterThanEqual = 3 };
enum class NumberType : std::int32_t { Unspecified = 0, Float = 1, Integer = 2 };
enum class DecisionVarType : std::int32_t {
  Unspecified = 0,
  Binary = 1,
  Integer = 2,
  Continuous = 3,
  SemiInteger = 4,
  SemiContinuous = 5,
};
// Not the order of the model's unary kinds: base 2 comes first, ln last.
enum class UnaryKind : std::int32_t { Unspecified = 0, Abs = 1, Ceil = 2, Floor = 3, Log2 = 4, Log10 = 5, Ln = 6 };
enum class BinaryKind : std::int32_t {
  Unspecified = 0,
  Pow = 1,
  Mod = 2,
  Equal = 3,
  NotEqual = 4,
  LessThan = 5,
  LessThanEqual = 6,
  GreaterThan = 7,
  GreaterThanEqual = 8,
};
enum class CommutativeKind : std::int32_t { Unspecified = 0, Add = 1, Mul = 2, Min = 3, Max = 4, And = 5, Or = 6, Xor = 7 };
enum class ReductionKind : std::int32_t { Unspecified = 0, Sum = 1, Prod = 2 };

// The enumeration value of a kind or type field; Unspecified for a number
// that the enumeration does not define.
UnaryKind kind_of(const UnaryOp& m) noexcept;
BinaryKind kind_of(const BinaryOp& m) noexcept;
CommutativeKind kind_of(const CommutativeOp& m) noexcept;
ReductionKind kind_of(const ReductionOp& m) noexcept;
DecisionVarType type_of(const DecisionVar& m) noexcept;

}  // namespace tw::pb
