// Times the fold of a nest of sums as the evaluator drives it for the TSP
// objective, n = 100: 10^6 products d[i, j] * x[i, t] * x[j, (t + 1) % n]
// taken by 10^4 inner folds of 100 products, 100 middle folds and one outer
// fold; then the outer fold's merge and the encoding, each apart. CPU time,
// best of several runs. Prints figures.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "interpreter/term_fold.hpp"
#include "qeld/v1/encode.hpp"
#include "qeld/v1/function.hpp"

namespace {

double cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main() {
  constexpr int n = 100;
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> d(n * n);
  for (double& v : d) v = uniform(rng);
  double fold_ms = 1e300, merge_ms = 1e300, encode_ms = 1e300;
  std::size_t bytes = 0;
  for (int run = 0; run < 10; ++run) {
    const double start = cpu_ms();
    tw::QuadraticFold outer;
    outer.expect(std::size_t{n} * n * n);
    for (std::uint64_t i = 0; i < n; ++i) {
      tw::QuadraticFold middle(outer);
      for (std::uint64_t j = 0; j < n; ++j) {
        tw::TermFold inner(qeld::v1::Form::Quadratic, &middle);
        for (std::uint64_t t = 0; t < n; ++t) {
          tw::SimpleProduct p;
          p.times_number(d[i * n + j]);
          p.times_variable(i * n + t);
          p.times_variable(j * n + (t + 1) % n);
          inner.add(p);
        }
        middle.take(std::move(inner).take_quadratic());
      }
      outer.take(std::move(middle));
    }
    const double folded = cpu_ms();
    const qeld::v1::Function f = std::move(outer).finish();
    const double merged = cpu_ms();
    bytes = qeld::v1::encode(f).size();
    const double encoded = cpu_ms();
    fold_ms = std::min(fold_ms, folded - start);
    merge_ms = std::min(merge_ms, merged - folded);
    encode_ms = std::min(encode_ms, encoded - merged);
  }
  std::printf("nest fold of 10^6 quadratic terms (TSP n=100), CPU, best of 10:\n");
  std::printf("  fold     %7.1f ms\n  merge    %7.1f ms\n  encode   %7.1f ms  (%.1f MB)\n", fold_ms, merge_ms,
              encode_ms, static_cast<double>(bytes) / 1e6);
}
