#include "dataset/statistics.hpp"

#include "util/json_reader.hpp"

namespace tw::dataset {

// Three instances of each set only: the full tables of the sets' 240 and
// 453 instances could not be obtained and checked where this module is
// built, and figures nobody checked would be worse than none.
const std::string_view kMiplibStatistics = R"({
  "tr12-30": {"variable": 1080, "constraint": 750, "binary": 360, "integer": 0, "continuous": 720, "non_zero": 2508},
  "neos-4722843-widden": {"variable": 77723, "constraint": 113555, "binary": 73349, "integer": 20, "continuous": 4354, "non_zero": 311529},
  "leo1": {"variable": 6731, "constraint": 593, "binary": 6730, "integer": 0, "continuous": 1, "non_zero": 131218}
})";

const std::string_view kQplibStatistics = R"({
  "QPLIB_0018": {"variables": 50, "constraints": 1, "binary": 0, "integer": 0, "continuous": 50, "non_zero": 100},
  "QPLIB_0031": {"variables": 60, "constraints": 32, "binary": 30, "integer": 0, "continuous": 30, "non_zero": 150},
  "QPLIB_9048": {"variables": 202, "constraints": 1, "binary": 0, "integer": 202, "continuous": 0, "non_zero": 404}
})";

Result<Statistics> read_statistics(std::string_view text, const StatFields& fields) {
  json::Reader reader(text);
  const json::StructForm form{"struct Stat", fields.data(), fields.size(), 0b111111};
  Statistics out;
  Status read = json::read_map(reader, [&](std::string name) -> Status {
    Stat stat{};
    Status s = json::read_struct(reader, form, [&](std::size_t i) -> Status {
      stat[i] = TW_TRY(reader.read_u64());
      return ok_status();
    });
    if (!s.ok()) return s;
    out.insert_or_assign(std::move(name), stat);
    return ok_status();
  });
  if (!read.ok()) return std::move(read).error();
  if (Status s = reader.finish(); !s.ok()) return std::move(s).error();
  return out;
}

}  // namespace tw::dataset
