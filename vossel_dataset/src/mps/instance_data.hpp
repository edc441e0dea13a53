#pragma once
// The array form of a parsed MPS file: the data of the generic problem in
// which every column is a variable of one of three classes (binary, integer,
// real), numbered within its class by its position in the class's set.
#include <cstdint>
#include <string>
#include <vector>

#include "vossel_dataset/src/mps/parser.hpp"

namespace vossel::mps {

// One list per row, stored flat: row r's entries are [start[r], start[r+1]).
// `value` holds the coefficients (eb, ei, er) and `column` the parallel
// variable indices within the class (colb, coli, colr).
struct RowLists {
  std::vector<std::uint64_t> start;
  std::vector<double> value;
  std::vector<std::uint64_t> column;

  std::size_t rows() const noexcept { return start.empty() ? 0 : start.size() - 1; }
};

struct InstanceData {
  std::string name;
  ObjSense sense = ObjSense::Min;
  std::uint64_t nb = 0;
  std::uint64_t ni = 0;
  std::uint64_t nr = 0;
  // Objective coefficients per class; empty (not zero-filled) when no
  // variable of the class has one, which drops the class's objective term.
  std::vector<double> cb;
  std::vector<double> ci;
  std::vector<double> cr;
  std::vector<double> li;
  std::vector<double> ui;
  std::vector<double> lr;
  std::vector<double> ur;
  // Per row, the objective row and free rows included: right-hand side and
  // coefficients by class.
  std::vector<double> b;
  RowLists eb;
  RowLists ei;
  RowLists er;
  // Row indices by kind, ascending; free rows are in none.
  std::vector<std::uint64_t> eq_idx;
  std::vector<std::uint64_t> lte_idx;
  std::vector<std::uint64_t> gte_idx;

  static InstanceData from_mps(const Mps& mps);
};

}  // namespace vossel::mps
