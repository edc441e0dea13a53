/*
 * Draws random instance data for a placeholder schema. generate_random_data builds a
 * DependencyGraph from the placeholders each shape refers to and takes its generation order. For
 * each placeholder in that order, it evaluates the fixed lengths with an Interpreter that holds
 * the data drawn so far, draws the value with generate_value and stores it back into that
 * interpreter. Every size and element draw comes from one Xoshiro256StarStar, so the order of
 * draws fixes where each number lands for a given seed. Sizes beyond what a vector or memory can
 * hold throw OutOfMemory instead of returning an Error.
 */
#include "generation/generate.hpp"

#include <cmath>
#include <new>
#include <set>

#include "generation/dependency_graph.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/visit/visitor.hpp"
#include "util/float_cast.hpp"
#include "util/float_text.hpp"
#include "util/memory_limit.hpp"

namespace tw {

namespace {

using Dims = std::vector<std::optional<std::uint64_t>>;

// An element count or node count beyond what a vector can hold is
// exhausted memory, as an allocation of it would be.
constexpr std::uint64_t kMaxElements = std::vector<double>().max_size() / 2;

// The test is b > kMaxElements - a, so a sum that could wrap is never formed; callers keep `a` at
// most kMaxElements, so the subtraction cannot wrap either.
std::uint64_t checked_add(std::uint64_t a, std::uint64_t b) {
  if (b > kMaxElements - a)
    throw OutOfMemory("Cannot allocate memory for a generated jagged array of more than " +
                      std::to_string(kMaxElements) + " elements");
  return a + b;
}

// INTEGER elements are whole numbers: truncated toward zero and saturated
// to the signed range, so negative draws stay negative (NaN gives 0, and
// the way back through the integer never gives -0.0).
Result<double> gen_element(Xoshiro256StarStar& rng, PyDataType dtype, const InstanceDataHint& hint) {
  double x = TW_TRY(hint.value.sample(rng));
  // For example, -2.7 gives -2.0, and 1e30 saturates to 2**63 - 1, which reads back as the double
  // 2**63.
  if (dtype == PyDataType::Integer) return static_cast<double>(saturating_trunc<std::int64_t>(x));
  return x;
}

Result<std::uint64_t> length_of(Xoshiro256StarStar& rng, const std::optional<std::uint64_t>& fixed,
                                const InstanceDataHint& hint) {
  // A length fixed by the shape uses no random draw; only free axes advance the generator.
  if (fixed) return *fixed;
  return hint.size.sample(rng);
}

Result<InstanceDataValue> gen_array(Xoshiro256StarStar& rng, PyDataType dtype, const Dims& dims,
                                    const InstanceDataHint& hint) {
  DenseArray array;
  array.shape.reserve(dims.size());
  // Every axis length is drawn, in axis order, before any element.
  for (const auto& fixed : dims) array.shape.push_back(TW_TRY(length_of(rng, fixed, hint)));
  std::uint64_t count = 1;
  bool fits = true;
  // count is the product of the lengths. After one multiplication overflows, fits stays false and
  // the later ones are skipped. Shape [3, 0] gives count 0 and empty data.
  for (std::uint64_t length : array.shape) fits = fits && !__builtin_mul_overflow(count, length, &count);
  // Any failed test throws here, before reserve could be asked for the memory.
  if (!fits || count > kMaxElements || !fits_in_memory(count, sizeof(double)))
    throw OutOfMemory("Cannot allocate memory for a generated array of shape " + index_text(array.shape));
  array.data.reserve(count);
  // One element is drawn per flat index; a failed draw returns the error and drops the partial
  // array.
  for (std::uint64_t k = 0; k < count; ++k) array.data.push_back(TW_TRY(gen_element(rng, dtype, hint)));
  return InstanceDataValue::array(std::move(array));
}

// Drawn depth first into a pre-order record, then laid out breadth first as
// NestedVec keeps it.
Result<InstanceDataValue> gen_jagged_array(Xoshiro256StarStar& rng, PyDataType dtype, const Dims& dims,
                                           const InstanceDataHint& hint) {
  // No list length can equal kLeaf, because checked_add keeps every length at or below
  // kMaxElements.
  constexpr std::uint64_t kLeaf = UINT64_MAX;
  std::vector<std::uint64_t> count;  // children of a list, kLeaf for a leaf
  std::vector<double> value;         // a leaf's number
  std::vector<std::uint64_t> end;    // the pre-order index past the subtree
  std::uint64_t nodes = 0;

  struct Frame {
    std::uint64_t node;
    std::uint64_t axis;
    std::uint64_t left;  // children still to draw
  };
  std::vector<Frame> stack;
  // A list's length is drawn first, then the list is counted and its children are checked to fit,
  // all before any child is drawn.
  auto open_list = [&](std::uint64_t axis) -> Status {
    std::uint64_t length = TW_TRY(length_of(rng, dims[axis], hint));
    nodes = checked_add(nodes, 1);
    // The sum is discarded: this call only tests that the children still fit, and each child is
    // counted when it is drawn.
    checked_add(nodes, length);
    stack.push_back({count.size(), axis, length});
    count.push_back(length);
    value.push_back(0.0);
    end.push_back(0);
    return ok_status();
  };
  // The root is a list, since a jagged value reaches here only with at least one axis.
  TW_TRY(open_list(0));
  while (!stack.empty()) {
    // top refers into stack, so it is used only before open_list pushes, which may reallocate the
    // vector.
    Frame& top = stack.back();
    if (top.left == 0) {
      // A list's subtree ends where the record stands once its last child is done, so `end` lets
      // the layout jump over a whole child subtree.
      end[top.node] = count.size();
      stack.pop_back();
      continue;
    }
    --top.left;
    std::uint64_t axis = top.axis + 1;
    // Past the last axis the children are leaves. With two axes, a root of length 2 whose lists
    // have lengths 1 and 3 is recorded in pre-order as list, list, leaf, list, leaf, leaf, leaf.
    if (axis == dims.size()) {
      nodes = checked_add(nodes, 1);
      double x = TW_TRY(gen_element(rng, dtype, hint));
      count.push_back(kLeaf);
      value.push_back(x);
      end.push_back(count.size());
    } else {
      TW_TRY(open_list(axis));
    }
  }

  NestedVec::Builder builder;
  // queue[k] is the pre-order id of the k-th node given to the builder, so k names that node in
  // the builder's own order.
  std::vector<std::uint64_t> queue{0};  // pre-order ids in builder order
  builder.push_list(count[0]);
  for (std::uint64_t k = 0; k < queue.size(); ++k) {
    std::uint64_t list = queue[k];
    // Leaves are queued so the builder positions stay aligned, but they have no children to add.
    if (count[list] == kLeaf) continue;
    builder.begin_children(k);
    // The first child comes right after its parent in pre-order, and each later child starts where
    // the previous subtree ends. In the example, the root's children are at 1 and then at end[1] =
    // 3.
    std::uint64_t child = list + 1;
    for (std::uint64_t c = 0; c < count[list]; ++c) {
      if (count[child] == kLeaf) {
        builder.push_leaf(value[child]);
      } else {
        builder.push_list(count[child]);
      }
      queue.push_back(child);
      child = end[child];
    }
  }
  // If JaggedArray::try_new refuses the nested lists, its error is returned unchanged.
  JaggedArray array = TW_TRY(JaggedArray::try_new(std::move(builder).finish()));
  return InstanceDataValue::jagged(std::move(array));
}

// The names of the placeholders a shape expression refers to, anywhere in
// it but inside their own shapes.
struct ReferencedPlaceholders {
  std::set<std::string> names;
  Step enter(const TreeRef& node) {
    // Number nodes are ruled out first. The set keeps a name once per shape entry, so several
    // references in one entry add one edge, while separate entries add parallel edges.
    if (!node.is_number() && node.code() == NodeCode::Placeholder) names.insert(node.as<Placeholder>().name());
    return Step::Into;
  }
};

Result<DependencyGraph> dependency_graph(const InstanceDataSchema& schema,
                                         const std::map<std::string, std::uint64_t>& node_of) {
  DependencyGraph graph;
  // One node per schema entry, numbered in the schema's iteration order, which matches node_of.
  for (std::size_t k = 0; k < schema.size(); ++k) graph.add_node();
  for (const auto& [name, type] : schema) {
    // A scalar has no shape and so depends on nothing.
    if (type.form == PlaceholderType::Form::Scalar) continue;
    // An array without a shape fails here, before the cycle test or any draw.
    if (!type.spec.shape) return Error::value("Placeholder " + debug_quoted(name) + ": no shape is given!");
    for (const std::optional<Expression>& length : *type.spec.shape) {
      if (!length) continue;
      ReferencedPlaceholders referenced;
      walk(*length, referenced);
      // The schema holds every placeholder met inside a used shape.
      for (const std::string& from : referenced.names) graph.add_edge(node_of.at(from), node_of.at(name));
    }
  }
  return graph;
}

}  // namespace

Result<std::uint64_t> f64_to_usize(double x) {
  // For example, 3.0 gives 3, while 2.5 or -1.0 give the ModelingError.
  if (std::optional<std::uint64_t> n = exact_integer<std::uint64_t>(x)) return *n;
  return Error::modeling("Expected an integer, but got " + float_text(x));
}

Result<InstanceDataValue> generate_value(Xoshiro256StarStar& rng, PyDataType dtype, const Dims& dims, bool jagged,
                                         const InstanceDataHint& hint) {
  // No axes means a scalar: one element draw and no size draws.
  if (dims.empty()) return InstanceDataValue::scalar(TW_TRY(gen_element(rng, dtype, hint)));
  if (!jagged) return gen_array(rng, dtype, dims, hint);
  return gen_jagged_array(rng, dtype, dims, hint);
}

Result<InstanceDataMap> generate_random_data(const InstanceDataSchema& schema, std::optional<std::uint64_t> seed,
                                             const InstanceDataHint& default_hint, HintMap options) {
  // The interpreter also stores the drawn data, so each shape is evaluated on what earlier
  // placeholders put into its instance_data.
  Interpreter interpreter;
  std::map<std::string, std::uint64_t> node_of;
  std::vector<std::pair<const std::string*, const PlaceholderType*>> entries;
  for (const auto& [name, type] : schema) {
    // Each name's position in schema order is also its graph node number.
    node_of.emplace(name, entries.size());
    entries.emplace_back(&name, &type);
  }
  DependencyGraph graph = TW_TRY(dependency_graph(schema, node_of));
  std::vector<DependencyGraph::NodeId> order = TW_TRY(graph.generation_order());
  // The generator is created only after the order is known, so a schema or cycle error fails
  // before any entropy is read.
  Xoshiro256StarStar rng = seed ? Xoshiro256StarStar::from_seed(*seed) : Xoshiro256StarStar::from_entropy();

  for (DependencyGraph::NodeId node : order) {
    const std::string& name = *entries[node].first;
    const PlaceholderType& type = *entries[node].second;
    InstanceDataHint hint = default_hint;
    // A per-name hint replaces the default as a whole. options is a copy taken by value, so
    // erasing a used entry leaves the caller's map unchanged.
    if (auto found = options.find(name); found != options.end()) {
      hint = found->second;
      options.erase(found);
    }
    // Every length of the placeholder is settled before its first draw.
    Dims dims;
    if (type.form != PlaceholderType::Form::Scalar) {
      for (const std::optional<Expression>& length : *type.spec.shape) {
        // An absent length is a free axis, drawn later from the hint's size range.
        if (!length) {
          dims.emplace_back();
          continue;
        }
        // The dependency order has already stored every placeholder this shape refers to, so
        // evaluation can read them.
        double x = TW_TRY(interpreter.eval_scalar(*length));
        dims.emplace_back(TW_TRY(f64_to_usize(x)));
      }
    }
    InstanceDataValue value = TW_TRY(
        generate_value(rng, type.spec.element, dims, type.form == PlaceholderType::Form::JaggedArray, hint));
    // The value is stored under its name so that later shapes can read it.
    interpreter.instance_data.insert_or_assign(name, std::move(value));
  }
  return std::move(interpreter.instance_data);
}

Result<std::map<std::string, InstanceDataValue>> generate_random_dataset(const PyProblem& problem,
                                                                          const InstanceDataHint& default_hint,
                                                                          HintMap options,
                                                                          std::optional<std::uint64_t> seed) {
  // Only the schema's inputs are generated.
  ProblemSchema schema = TW_TRY(ProblemSchema::of(problem));
  InstanceDataMap data = TW_TRY(generate_random_data(schema.inputs, seed, default_hint, std::move(options)));
  std::map<std::string, InstanceDataValue> out;
  // Moving the data into a std::map orders the result by name, whatever order the draws took.
  for (auto& [name, value] : data) out.emplace(name, std::move(value));
  return out;
}

}  // namespace tw
