#pragma once
// The QELD v1 messages as plain records: the instance format this system
// writes and hands to the `qeld.v1` Python package as bytes.
//
// Every field mirrors one field of the wire schema. `std::optional` marks the
// fields with explicit presence (absent is not zero), which the encoder writes
// whenever they are present, even when empty or zero; plain fields are left
// out of the bytes when zero. Lists of numbers are columnar (ids beside
// values), as their packed encoding is. Maps hold unique keys in key order;
// no reader relies on the order of map entries.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qeld::v1 {

// A linear term: coefficient times the variable of `id`.
struct Term {
  std::uint64_t id = 0;
  double coefficient = 0.0;

  friend bool operator==(const Term&, const Term&) = default;
};

struct Linear {
  std::vector<Term> terms;
  double constant = 0.0;

  // One term with constant 0.0; the coefficient is kept even when zero.
  static Linear single_term(std::uint64_t id, double coefficient) { return Linear{{Term{id, coefficient}}, 0.0}; }

  friend bool operator==(const Linear&, const Linear&) = default;
};

// Entry k is values[k] times the variables rows[k] and columns[k]; the three
// lists always have one length.
struct Quadratic {
  std::vector<std::uint64_t> rows;
  std::vector<std::uint64_t> columns;
  std::vector<double> values;
  std::optional<Linear> linear;

  std::size_t size() const noexcept { return values.size(); }
  bool lengths_agree() const noexcept { return rows.size() == values.size() && columns.size() == values.size(); }

  friend bool operator==(const Quadratic&, const Quadratic&) = default;
};

// The product of `ids` (a variable repeated once per power) times the
// coefficient; no ids is the constant term.
struct Monomial {
  std::vector<std::uint64_t> ids;
  double coefficient = 0.0;

  friend bool operator==(const Monomial&, const Monomial&) = default;
};

struct Polynomial {
  std::vector<Monomial> terms;

  friend bool operator==(const Polynomial&, const Polynomial&) = default;
};

// The alternatives of Function, in the order of their field numbers; the
// variant index is the form.
enum class Form : std::uint8_t { Unset = 0, Constant = 1, Linear = 2, Quadratic = 3, Polynomial = 4 };

// A function of decision variables: one of four forms, or unset (which
// encodes as nothing and is no valid operand of the arithmetic).
struct Function {
  std::variant<std::monostate, double, Linear, Quadratic, Polynomial> value;

  static Function constant(double c) { return Function{c}; }
  static Function linear(Linear l) { return Function{std::move(l)}; }
  static Function quadratic(Quadratic q) { return Function{std::move(q)}; }
  static Function polynomial(Polynomial p) { return Function{std::move(p)}; }

  Form form() const noexcept { return static_cast<Form>(value.index()); }
  bool is_set() const noexcept { return value.index() != 0; }
  // Accessors for the held form; the form must match.
  double as_constant() const { return std::get<double>(value); }
  const Linear& as_linear() const { return std::get<Linear>(value); }
  const Quadratic& as_quadratic() const { return std::get<Quadratic>(value); }
  const Polynomial& as_polynomial() const { return std::get<Polynomial>(value); }
  Linear& as_linear() { return std::get<Linear>(value); }
  Quadratic& as_quadratic() { return std::get<Quadratic>(value); }
  Polynomial& as_polynomial() { return std::get<Polynomial>(value); }

  friend bool operator==(const Function&, const Function&) = default;
};

struct Bound {
  double lower = 0.0;
  double upper = 0.0;

  friend bool operator==(const Bound&, const Bound&) = default;
};

// Codes are the model's decision-variable kind plus one.
enum class Kind : std::int32_t {
  Unspecified = 0,
  Binary = 1,
  Integer = 2,
  Continuous = 3,
  SemiInteger = 4,
  SemiContinuous = 5,
};

struct DecisionVariable {
  std::uint64_t id = 0;
  Kind kind = Kind::Unspecified;
  std::optional<Bound> bound;
  std::optional<std::string> name;
  std::vector<std::int64_t> subscripts;
  std::map<std::string, std::string> parameters;
  std::optional<std::string> description;
  std::optional<double> substituted_value;

  friend bool operator==(const DecisionVariable&, const DecisionVariable&) = default;
};

// The relation of a constraint's function to zero.
enum class Equality : std::int32_t {
  Unspecified = 0,
  EqualToZero = 1,
  LessThanOrEqualToZero = 2,
};

struct Constraint {
  std::uint64_t id = 0;
  Equality equality = Equality::Unspecified;
  std::optional<Function> function;
  std::map<std::string, std::string> parameters;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::vector<std::int64_t> subscripts;

  friend bool operator==(const Constraint&, const Constraint&) = default;
};

struct Description {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::vector<std::string> authors;
  std::optional<std::string> created_by;

  friend bool operator==(const Description&, const Description&) = default;
};

struct Parameters {
  std::map<std::uint64_t, double> entries;

  friend bool operator==(const Parameters&, const Parameters&) = default;
};

struct OneHotHint {
  std::uint64_t constraint_id = 0;
  std::vector<std::uint64_t> decision_variables;

  friend bool operator==(const OneHotHint&, const OneHotHint&) = default;
};

struct ConstraintHints {
  std::vector<OneHotHint> one_hot_constraints;

  friend bool operator==(const ConstraintHints&, const ConstraintHints&) = default;
};

// Codes are the model's problem sense plus one.
enum class Sense : std::int32_t {
  Unspecified = 0,
  Minimize = 1,
  Maximize = 2,
};

struct Instance {
  std::optional<Description> description;
  std::vector<DecisionVariable> decision_variables;
  std::optional<Function> objective;
  std::vector<Constraint> constraints;
  // Constraints already in their wire form, each a whole `constraints`
  // field (append_field in encode.hpp); written before those of
  // `constraints`. A large evaluation writes its constraints here as it
  // goes instead of keeping a record of each.
  std::string encoded_constraints;
  Sense sense = Sense::Unspecified;
  std::optional<Parameters> parameters;
  std::optional<ConstraintHints> constraint_hints;

  friend bool operator==(const Instance&, const Instance&) = default;
};

}  // namespace qeld::v1
