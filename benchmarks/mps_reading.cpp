// Reads a gzip-compressed MPS file into its array form (reader plus
// conversion, no Python) five times and prints the median time, for
// benchmarks/bench_mps.py.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <variant>
#include <vector>

#include "vossel_dataset/src/mps/instance_data.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.mps.gz\n", argv[0]);
    return 2;
  }
  std::vector<double> seconds;
  std::size_t entries = 0;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    vossel::mps::MpsResult mps = vossel::mps::read_mps_file(argv[1]);
    if (auto* e = std::get_if<vossel::mps::MpsParseError>(&mps)) {
      std::fprintf(stderr, "%s\n", e->text.c_str());
      return 1;
    }
    auto data = vossel::mps::InstanceData::from_mps(std::get<vossel::mps::Mps>(mps));
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    entries = data.eb.value.size() + data.ei.value.size() + data.er.value.size();
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%.6f %zu\n", seconds[2], entries);
  return 0;
}
