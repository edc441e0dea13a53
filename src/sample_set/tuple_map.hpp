#pragma once
// Floating-point values keyed by tuples of unsigned integers: the non-zero
// elements of a variable's value array, the violation of each row of a
// constraint.
//
// Storage is columnar and read-only once built: the entries sorted by key,
// the keys' indices in one flat array, the values in another. Sorted order
// is a valid order for every listing (only the text form promises one), so
// equality is a linear scan and a map built from a dense array in row-major
// order needs no sort at all. Keys of one map usually share a width (the
// variable's number of axes); then no offsets are stored.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tw {

using TupleKeyView = std::span<const std::uint64_t>;

// Lexicographic as unsigned integers; a proper prefix sorts first.
bool key_less(TupleKeyView a, TupleKeyView b) noexcept;

class TupleMap {
 public:
  TupleMap() = default;

  // Entries already sorted by key, distinct, every key `width` indices long
  // (`indices` holds them back to back).
  static TupleMap from_sorted(std::size_t width, std::vector<std::uint64_t> indices, std::vector<double> values);

  std::size_t size() const noexcept { return values_.size(); }
  bool empty() const noexcept { return values_.empty(); }
  TupleKeyView key(std::size_t i) const noexcept;
  double value(std::size_t i) const noexcept { return values_[i]; }

  // Same keys with values equal under IEEE comparison: 0.0 equals -0.0 and
  // a map holding NaN equals no map.
  friend bool operator==(const TupleMap& a, const TupleMap& b) noexcept;

  // "(0,): 1, (2, 3): 0.5": entries in key order; empty for an empty map.
  void append_text(std::string& out) const;

 private:
  friend class TupleMapBuilder;
  std::size_t width_ = 0;             // every key's length, when offsets_ is empty
  std::vector<std::size_t> offsets_;  // size() + 1 starts into indices_ otherwise
  std::vector<std::uint64_t> indices_;
  std::vector<double> values_;
};

// Collects entries in any order; a later entry replaces an earlier one of the
// same key.
class TupleMapBuilder {
 public:
  void add(TupleKeyView key, double value);
  TupleMap finish() &&;

 private:
  std::vector<std::uint64_t> indices_;
  std::vector<std::size_t> offsets_{0};
  std::vector<double> values_;
};

// "1, 2" for (1, 2): the indices in decimal joined by ", ".
void append_index_list(std::string& out, TupleKeyView key);
// The tuple text of a key or shape: "" for (), "3," for (3,), "0, 1" for (0, 1).
void append_tuple_text(std::string& out, TupleKeyView key);

}  // namespace tw
