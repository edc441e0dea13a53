// Times building sums and products one term at a time while every earlier
// value stays alive, as `s = s + c * x` does from Python. Prints figures.
#include <chrono>
#include <cstdio>
#include <vector>

#include "model/expression/arithmetic.hpp"
#include "model/expression/operator/unary_op.hpp"

using namespace tw;

namespace {

double seconds_to_build(int n, bool product) {
  std::vector<Expression> leaves;
  leaves.reserve(n);
  for (int k = 0; k < n; ++k) leaves.push_back(Expression(Rc<UnaryOp>::make(UnaryOpKind::Abs, Expression::integer(k))));
  auto start = std::chrono::steady_clock::now();
  Expression s = Expression::integer(0);
  for (int k = 0; k < n; ++k) {
    Expression previous = s;  // the old value stays alive, as in Python
    Expression term = mul(Expression::integer(k + 2), leaves[k]);
    s = product ? mul(previous, leaves[k]) : add(previous, term);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  for (bool product : {false, true}) {
    double t4 = seconds_to_build(10000, product);
    double t5 = seconds_to_build(100000, product);
    double t6 = seconds_to_build(1000000, product);
    std::printf("%-8s n=1e4 %8.2f ms   n=1e5 %8.2f ms   n=1e6 %8.2f ms   ratio 1e5/1e4 %.1f\n",
                product ? "product" : "sum", t4 * 1e3, t5 * 1e3, t6 * 1e3, t5 / t4);
  }
}
