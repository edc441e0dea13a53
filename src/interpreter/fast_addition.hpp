#pragma once
// The compiled form of a short sum of simple terms, for the evaluator's
// fast path of additions (fast_addition.cpp).
//
// A constraint's body is usually a sum of a few terms: constants, decision
// variables at an index of elements and data (x[e[0], k]), and products of
// numbers with one such variable (-1 * y[k], a[i] * x[i]). Evaluated frame
// by frame, one such body costs dozens of frames and allocations; evaluated
// once per constraint instance, that is the whole cost of a model. So such
// a sum is compiled once per node into reads of numbers and variables that
// run without frames, and folded with LinearFold.
//
// The compiled reads cover only what they can get exactly as the general
// path does: a number is a literal, a scalar placeholder or element, or a
// placeholder or element at an index of those. Anything else, and any
// failure when running (unknown names, an index out of range, a variable
// met for the first time, which the general path registers), sends the sum
// to the general path from its start, which then raises the error in its
// own order and words.
#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/instance_data.hpp"
#include "interpreter/linear_fold.hpp"
#include "interpreter/namespace.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "util/rc.hpp"

namespace tw {

struct NumberRead {
  enum class Source : std::uint8_t { Literal, Placeholder, Element };
  struct Leaf {
    Source source = Source::Literal;
    double literal = 0.0;
    const Placeholder* placeholder = nullptr;
    // The element's slot in FastAddition::elements.
    std::uint32_t element = 0;
  };
  Leaf base;
  // base[index...] when set; the base alone otherwise.
  bool subscripted = false;
  std::vector<Leaf> index;
};

// A bound of a variable that is not binary: a placeholder with dimensions
// read at the variable's subscripts, or a number.
struct BoundRead {
  const Placeholder* data = nullptr;
  NumberRead number;
};

// A number, or a decision variable at an index of numbers.
struct FastFactor {
  const DecisionVar* variable = nullptr;
  NumberRead number;
  std::vector<NumberRead> index;
  BoundRead lower;
  BoundRead upper;
  // Found at the first run that meets the variable registered; blocks
  // never move.
  const IdRange* range = nullptr;
};

struct FastTerm {
  // A product is folded from the constant 1.0 factor by factor; any other
  // term is its one factor as it is.
  bool product = false;
  std::vector<FastFactor> factors;
};

struct FastAddition {
  // Held, so that no other node takes its address while the evaluator
  // keeps this by that address.
  Rc<const CommutativeOp> node;
  std::vector<FastTerm> terms;
  // The names of the elements read, each once; their values are looked up
  // once per run.
  std::vector<const std::string*> elements;
  std::vector<const InstanceDataValue*> element_values;
  // Buffers kept from run to run.
  std::vector<std::uint64_t> data_index;
  std::vector<std::uint64_t> variable_index;
  LinearFold fold;
};

}  // namespace tw
