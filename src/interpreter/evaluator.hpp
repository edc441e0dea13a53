#pragma once
// The evaluation engine behind Interpreter: expressions to numbers or to
// functions of decision-variable ids, conditions to truth values, sets to
// lists of values.
//
// Expressions nest as deep as the user builds them (a Horner chain built in
// a loop is a million levels), so the engine never recurses: every pending
// step is a frame on an explicit stack, a frame pushes the frame of the
// operand it needs and finds the result in a register when it runs again.
// Frames sit in slots of their own, so a frame stays where it is while
// others are pushed above it, and a popped frame's slot serves the next
// push: one evaluation per constraint instance would otherwise allocate and
// free a block per frame.
//
// Names are resolved once per evaluation: a placeholder node's data and a
// decision variable's id block are looked up by name the first time and
// kept by node, while the dimension check of the data runs at every use.
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "interpreter/fast_addition.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/term_fold.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "qeld/v1/function_sum.hpp"
#include "util/interrupt.hpp"

namespace tw {

class CommutativeOp;
class ReductionOp;

// Whether sums of simple products take the fast fold (term_fold.hpp); on
// by default. A testing switch: the fast fold must give what the general
// path gives.
void set_fast_sums(bool enabled) noexcept;

class Evaluator {
 public:
  explicit Evaluator(Interpreter& interpreter);
  ~Evaluator();

  Result<double> scalar(const TreeRef& expression);
  Result<qeld::v1::Function> function(const TreeRef& expression);
  Result<bool> condition(const TreeRef& condition);
  Result<std::vector<InstanceDataValue>> set(const Set& set);

  // Element bindings made outside the engine (forall instances): insert or
  // replace, and remove.
  void bind(const std::string& name, InstanceDataValue value);
  void unbind(const std::string& name);

 private:
  enum class Task : std::uint8_t { Scalar, Function, Condition, Index, Set, Filter, DecisionVarId, Bound };

  struct Frame {
    Task task = Task::Scalar;
    std::uint8_t stage = 0;
    const TreeRef* node = nullptr;
    std::span<const Expression> list;
    const Set* set = nullptr;
    const std::string* name = nullptr;   // the element a filter binds
    const std::string* bound = nullptr;  // the element name this frame has bound
    const InstanceDataValue* data = nullptr;
    std::uint64_t i = 0;
    std::uint64_t id = 0;
    double acc = 0.0;
    std::vector<std::uint64_t> index;
    std::vector<InstanceDataValue> values;
    std::vector<InstanceDataValue> kept;
    std::optional<InstanceDataValue> source;
    std::optional<qeld::v1::Function> fn;
    std::unique_ptr<qeld::v1::FunctionSum> sum;
    std::unique_ptr<LinearFold> linear;  // an addition's, while its terms are linear
    std::unique_ptr<QuadraticFold> sum_of_sums;
    std::optional<Expression> keep;  // an expression built here, evaluated above
  };

  // The frames of the walk, top last. Slots are kept across evaluations; a
  // frame is built into a slot when pushed and destroyed when popped, so
  // what it held goes when it goes.
  class FrameStack {
   public:
    FrameStack() = default;
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;
    ~FrameStack() {
      while (size_ > 0) pop_back();
    }
    void push_back(Frame&& f) {
      if (size_ == slots_.size()) slots_.push_back(std::make_unique<Slot>());
      std::construct_at(&slots_[size_]->frame, std::move(f));
      ++size_;
    }
    // A fresh frame built in its slot, with no frame moved in: pushed for
    // every step of the walk.
    Frame& emplace(Task task, const TreeRef* node) {
      if (size_ == slots_.size()) slots_.push_back(std::make_unique<Slot>());
      Frame& f = *std::construct_at(&slots_[size_]->frame);
      f.task = task;
      f.node = node;
      ++size_;
      return f;
    }
    void pop_back() { std::destroy_at(&slots_[--size_]->frame); }
    Frame& back() { return slots_[size_ - 1]->frame; }
    const Frame& operator[](std::size_t k) const { return slots_[k]->frame; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

   private:
    // Storage for one frame, alive only while the slot is below size_.
    struct Slot {
      Slot() {}
      ~Slot() {}
      union {
        Frame frame;
      };
    };
    std::vector<std::unique_ptr<Slot>> slots_;
    std::size_t size_ = 0;
  };

  Status run(Frame root);
  Status step(Frame& f);
  void pop();
  // Folds for additions, kept with their buffers from one addition to the
  // next; a fold lost with its frame on failure is simply freed.
  std::unique_ptr<LinearFold> borrow_fold();
  void give_back(std::unique_ptr<LinearFold> fold);
  Status step_scalar(Frame& f);
  Status step_function(Frame& f);
  Status step_condition(Frame& f);
  Status step_index(Frame& f);
  Status step_set(Frame& f);
  Status step_filter(Frame& f);
  Status step_decision_var_id(Frame& f);
  Status step_bound(Frame& f);
  // The fold of the frame below the top when that is a sum folding sums of
  // sums, which takes the top's unfinished fold from fold_ instead of its
  // function; null otherwise.
  QuadraticFold* parent_fold() const;
  // Shared by the scalar and function forms of a reduction.
  Status step_reduction(Frame& f, bool as_function);

  // Pushing a child: a leaf is evaluated at once into its register.
  Status push_scalar(const TreeRef& node);
  Status push_function(const TreeRef& node);
  void push_condition(const TreeRef& node);
  // Two operands as numbers, left then right: stage 2 finds the left in
  // f.acc and the right in the scalar register.
  Status push_pair(Frame& f, const TreeRef& left, const TreeRef& right);
  void push_index(std::span<const Expression> list);
  void push_set(const Set& set);

  // The fast fold of a sum whose operand is a simple product: a program
  // compiled once per node, run once per value with every name resolved
  // once per run. False when the sum does not qualify or anything at all
  // fails: the general path then evaluates the sum from the start, and
  // meets the failure in its own order.
  struct Op;
  struct Program;
  // The values of a set given as a range: start, start + 1, ..., count of
  // them, as numbers; made into values only where something reads them.
  struct SummedRange {
    std::uint64_t start = 0;
    std::uint64_t count = 0;
  };
  // The sum over `range` when given, else over f.values.
  bool fast_sum(Frame& f, const ReductionOp& reduction, const SummedRange* range);
  // The values of the set evaluated last.
  std::vector<InstanceDataValue> take_values();
  // A range whose ends are leaves or lengths of data at leaf indices, the
  // common case ((0, n), (0, C[r].len_at(0))), read into range_ without
  // frames. False, with nothing changed, for any other set or on any
  // failure: the Set frame then evaluates it from the start and meets the
  // failure in its own order.
  bool fast_range(const Set& set);
  // Leaf subscripts made an index into spare_index_, as the Index frame
  // makes them; false on a subscript that is not a leaf or any failure.
  bool leaf_index(std::span<const Expression> subscripts);
  // A subscript of data at leaf indices (B[r], d[i, j]), read without
  // frames; false for anything else or on any failure, and the frames then
  // read it and meet the failure in their own order.
  bool leaf_subscript(const TreeRef& node, double& out);
  const Program* compiled(const ReductionOp& reduction);
  // Runs `ops` on the stack whose top is `top`: the new top, null on any
  // failure.
  double* run_program(std::span<const Op> ops, SimpleProduct& product, const std::vector<std::uint64_t>* subscripts,
                      double* top);
  double* run_steps(std::span<const Op> ops, SimpleProduct& product, const std::vector<std::uint64_t>* subscripts,
                    double* top);
  bool resolve(Program& program, const std::string& summed);
  // The commonest linear sum over a range, a product of numbers, the
  // summed element and rows of numbers read at it, times one variable at
  // an index read so (A[r, k] * x[C[r, k]]): its steps as plain reads,
  // run by sum_rows() in a loop of their own, with the checks and the
  // order of the general run of the steps.
  struct RowRead {
    // The row's numbers; none for the summed element's value itself.
    const double* data = nullptr;
    std::uint64_t size = 0;
  };
  struct RowFactor {
    bool number = false;
    double value = 0.0;
    RowRead read;
  };
  struct RowTerms {
    std::vector<RowFactor> factors;
    RowRead index;
    const Op* variable = nullptr;
  };
  // The steps `ops` (resolved, after the leading factors) as such a sum;
  // false when they are anything else.
  bool row_terms(std::span<const Op> ops, RowTerms& out);
  // False on any failure, as run_steps().
  bool sum_rows(const RowTerms& rows, const SimpleProduct& start, const SummedRange& range, TermFold& fold);
  // Makes the subscript of jagged data at ops[p] a JaggedRow where it can.
  void jagged_row(std::vector<Op>& ops, std::size_t p);

  // The fast path of a sum of simple terms (fast_addition.hpp), compiled
  // once per node: false when the sum does not qualify or anything fails;
  // the general path then evaluates the sum from its start.
  bool fast_addition(const CommutativeOp& sum);
  // A placeholder's data, null when there is none; looked up once per node.
  const InstanceDataValue* data_by_node(const Placeholder& placeholder);

  Result<const InstanceDataValue*> instance_value(const Placeholder& placeholder);
  Result<const InstanceDataValue*> element_value(const std::string& name) const;
  // The data a subscript or array length reads: a placeholder's value or an
  // element's binding; a decision variable has none.
  Result<const InstanceDataValue*> data_of(const Expression& variable);
  Result<double> leaf_scalar(const TreeRef& node);

  Interpreter& in_;
  FrameStack stack_;
  // Registers: the result of the frame popped last, or of a leaf.
  double scalar_ = 0.0;
  qeld::v1::Function function_;
  // A sum's fold left unfinished for the sum of sums above it; set in place
  // of function_.
  std::unique_ptr<QuadraticFold> fold_;
  bool truth_ = false;
  std::vector<std::uint64_t> index_;
  // The buffer index_ held before its last index, for the next.
  std::vector<std::uint64_t> spare_index_;
  std::vector<InstanceDataValue> values_;
  // Set in place of values_ by a set that is a range.
  std::optional<SummedRange> range_;
  std::uint64_t id_ = 0;
  // Names resolved in this evaluation, by node.
  std::unordered_map<const Placeholder*, const InstanceDataValue*> data_cache_;
  std::unordered_map<const DecisionVar*, const IdRange*> range_cache_;
  std::unordered_map<const ReductionOp*, std::unique_ptr<Program>> programs_;
  std::vector<double> program_stack_;
  // The summed element's value in the run of a fast sum, and that value
  // as a number when it is one.
  const InstanceDataValue* current_ = nullptr;
  bool summed_is_scalar_ = false;
  double summed_ = 0.0;
  std::vector<std::uint64_t> program_index_;
  // Kept from one sum to the next, as the fold's room.
  RowTerms row_terms_;
  // The room of the fast sums' linear folds: one fold is open at a time.
  TermFold::Buffers term_buffers_;
  std::vector<std::uint64_t> var_index_;
  std::unordered_map<const CommutativeOp*, std::unique_ptr<FastAddition>> additions_;
  const CommutativeOp* last_sum_ = nullptr;
  FastAddition* last_addition_ = nullptr;
  std::vector<std::unique_ptr<LinearFold>> spare_folds_;
  // Ctrl-C stops a long evaluation between two steps.
  InterruptPoll poll_;
};

}  // namespace tw
