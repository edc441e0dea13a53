// Times folding a million random quadratic terms over ten thousand ids into
// one QELD function and encoding it, against a plain loop that sorts the same
// terms and writes the same bytes by hand. Prints figures; with a path
// argument, also writes the encoded function there (for the Python decode
// timing of bench_qeld_decode.py).
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "qeld/v1/encode.hpp"
#include "qeld/v1/function.hpp"
#include "qeld/v1/function_sum.hpp"

using namespace qeld::v1;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Triple {
  std::uint64_t row, column;
  double value;
};

std::vector<Triple> random_terms(std::size_t n, std::uint64_t ids, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<std::uint64_t> id(0, ids - 1);
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  std::vector<Triple> out(n);
  for (Triple& t : out) t = Triple{id(rng), id(rng), value(rng)};
  return out;
}

// c x_i times x_j, as the evaluator makes a term: a quadratic function with
// one entry and a present, empty linear part.
std::vector<Function> as_functions(const std::vector<Triple>& terms) {
  std::vector<Function> out;
  out.reserve(terms.size());
  for (const Triple& t : terms) {
    auto f = mul(Function::linear(Linear::single_term(t.row, t.value)),
                 Function::linear(Linear::single_term(t.column, 1.0)));
    out.push_back(std::move(f).value());
  }
  return out;
}

std::size_t varint_length(std::uint64_t v) { return v == 0 ? 1 : (std::bit_width(v) + 6) / 7; }

void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// The plain loop: sort the entries, merge equal pairs, write the Function.
// Every term brings a present, empty linear part, and two present parts that
// add up to nothing are dropped, so the sum has one exactly when the number
// of terms is odd.
std::string plain_loop(std::vector<Triple> terms) {
  for (Triple& t : terms) {
    if (t.row > t.column) std::swap(t.row, t.column);
  }
  std::stable_sort(terms.begin(), terms.end(), [](const Triple& a, const Triple& b) {
    return std::tie(a.row, a.column) < std::tie(b.row, b.column);
  });
  std::vector<Triple> merged;
  merged.reserve(terms.size());
  for (const Triple& t : terms) {
    if (!merged.empty() && merged.back().row == t.row && merged.back().column == t.column) {
      merged.back().value += t.value;
      if (is_pruned(merged.back().value)) merged.pop_back();
    } else {
      merged.push_back(t);
    }
  }
  std::size_t rows = 0, columns = 0;
  for (const Triple& t : merged) rows += varint_length(t.row), columns += varint_length(t.column);
  const bool part = terms.size() % 2 == 1;
  std::size_t body = 0;
  if (!merged.empty()) {
    body += 1 + varint_length(rows) + rows + 1 + varint_length(columns) + columns;
    body += 1 + varint_length(8 * merged.size()) + 8 * merged.size();
  }
  if (part) body += 2;
  std::string out;
  out.reserve(1 + varint_length(body) + body);
  out.push_back(0x1A);
  put_varint(out, body);
  if (!merged.empty()) {
    out.push_back(0x0A);
    put_varint(out, rows);
    for (const Triple& t : merged) put_varint(out, t.row);
    out.push_back(0x12);
    put_varint(out, columns);
    for (const Triple& t : merged) put_varint(out, t.column);
    out.push_back(0x1A);
    put_varint(out, 8 * merged.size());
    for (const Triple& t : merged) out.append(reinterpret_cast<const char*>(&t.value), 8);
  }
  if (part) out.append("\x22\x00", 2);
  return out;
}

void run(std::size_t n, std::uint64_t ids, const char* path) {
  std::vector<Triple> triples = random_terms(n, ids, 42);

  auto start = Clock::now();
  std::vector<Function> terms = as_functions(triples);
  double build = since(start);

  start = Clock::now();
  FunctionSum sum(Function::constant(0.0));
  for (Function& f : terms) {
    if (!sum.add(std::move(f)).ok()) std::abort();
  }
  Function total = std::move(sum).finish();
  double fold = since(start);

  start = Clock::now();
  std::string bytes = encode(total);
  double write = since(start);

  start = Clock::now();
  std::string plain = plain_loop(triples);
  double baseline = since(start);

  std::printf("qeld sum   n=%-8zu ids=%-6llu fold %7.1f ms  encode %6.1f ms  (%5.1f M terms/s)   "
              "plain loop %7.1f ms (%5.1f M terms/s)   ratio %.2f   terms by mul %6.1f ms   %zu entries, %zu bytes, %s\n",
              n, static_cast<unsigned long long>(ids), fold * 1e3, write * 1e3, n / (fold + write) / 1e6,
              baseline * 1e3, n / baseline / 1e6, (fold + write) / baseline, build * 1e3,
              total.as_quadratic().size(), bytes.size(), bytes == plain ? "same bytes" : "BYTES DIFFER");
  if (path != nullptr) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  run(100000, 10000, nullptr);
  run(1000000, 10000, argc > 1 ? argv[1] : nullptr);
}
