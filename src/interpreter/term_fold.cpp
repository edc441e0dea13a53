#include "interpreter/term_fold.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <stdexcept>
#include <utility>

#include "qeld/v1/function.hpp"
#include "util/interrupt.hpp"
#include "util/sort_polled.hpp"

namespace tw {

using qeld::v1::Form;

namespace {

// A stable sort that allocates nothing for the short lists of one sum's
// terms: insertion sort up to a few dozen records.
template <class T, class Less>
void sort_stably(std::vector<T>& items, Less less) {
  if (items.size() > 48) {
    std::stable_sort(items.begin(), items.end(), less);
    return;
  }
  for (std::size_t i = 1; i < items.size(); ++i) {
    T item = items[i];
    std::size_t j = i;
    for (; j > 0 && less(item, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = item;
  }
}

// The most keys rank_sort() takes.
constexpr std::size_t kRanked = 64;

// Sorts `n` distinct keys below 2^31 by counting, for each, the keys below
// it: no branch depends on the keys, where a comparison sort of a sum's few
// dozen random ids mispredicts about once a key. The counting loop takes
// eight keys an instruction where the processor has the wide registers.
__attribute__((target_clones("avx2", "default"))) void rank_sort(std::uint64_t* keys, std::size_t n) {
  // Padded to whole groups of eight with keys below none, so that the
  // count runs in whole groups.
  alignas(32) std::int32_t narrow[kRanked];
  const std::size_t padded = (n + 7) & ~std::size_t{7};
  for (std::size_t k = 0; k < n; ++k) narrow[k] = static_cast<std::int32_t>(keys[k]);
  for (std::size_t k = n; k < padded; ++k) narrow[k] = INT32_MAX;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t key = narrow[i];
    std::int32_t rank = 0;
    for (std::size_t j = 0; j < padded; ++j) rank += narrow[j] < key ? 1 : 0;
    keys[rank] = static_cast<std::uint64_t>(key);
  }
}

}  // namespace

void LinearPart::take_over(const qeld::v1::Linear& f) {
  terms.clear();
  unpruned.clear();
  constant = f.constant;
  for (const qeld::v1::Term& t : f.terms) {
    terms.insert_or_assign(t.id, t.coefficient);
    unpruned.push_back(t.id);
  }
}

void LinearPart::prune_unpruned() {
  for (std::uint64_t id : unpruned) {
    auto found = terms.find(id);
    if (found != terms.end() && qeld::v1::is_pruned(found->second)) terms.erase(found);
  }
  unpruned.clear();
}

void LinearPart::add(const qeld::v1::Linear& f) {
  prune_unpruned();
  for (const qeld::v1::Term& t : f.terms) {
    auto [at, fresh] = terms.try_emplace(t.id, 0.0);
    at->second = (fresh ? 0.0 : at->second) + t.coefficient;
    if (qeld::v1::is_pruned(at->second)) terms.erase(at);
  }
  constant += f.constant;
}

qeld::v1::Linear LinearPart::finish() const {
  qeld::v1::Linear out;
  out.constant = constant;
  out.terms.reserve(terms.size());
  for (const auto& [id, c] : terms) out.terms.push_back(qeld::v1::Term{id, c});
  std::sort(out.terms.begin(), out.terms.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

void TermFold::add_other(const SimpleProduct& term) {
  ++count_;
  switch (form_) {
    case Form::Constant: constant_ = constant_ + term.constant; return;
    case Form::Quadratic: quadratic_.take_product(term); return;
    default: return;
  }
}

qeld::v1::Function TermFold::finish() && {
  using qeld::v1::Function;
  if (form_ == Form::Quadratic) return std::move(quadratic_).finish();
  if (count_ == 0 || form_ == Form::Constant) return Function::constant(count_ == 0 ? 0.0 : constant_);
  std::vector<Record>& records = buffers_.records;
  const std::size_t n = records.size();
  // A sum of millions of terms takes a while to sort and merge: Ctrl-C may
  // stop it between the steps.
  InterruptPoll poll;
  poll.tick(n);
  qeld::v1::Linear out;
  out.constant = constant_;
  out.terms.reserve(n);
  // The records from `i` of one id, in arrival order, summed as the
  // additions would; the end of them.
  auto emit = [&](std::size_t i, auto&& id_at, auto&& record_at) {
    const std::uint64_t id = id_at(i);
    bool present = false;
    double sum = 0.0;
    std::size_t end = i;
    for (; end < n && id_at(end) == id; ++end) {
      const Record& r = record_at(end);
      if (r.taken_over && count_ == 1) {
        sum = r.value;
        present = true;
      } else {
        sum = (present ? sum : 0.0) + r.value;
        present = !qeld::v1::is_pruned(sum);
      }
    }
    if (present) out.terms.push_back(qeld::v1::Term{id, sum});
    return end;
  };
  std::uint64_t low = UINT64_MAX;
  std::uint64_t high = 0;
  for (const Record& r : records) {
    low = std::min(low, r.id);
    high = std::max(high, r.id);
  }
  const auto place_bits = n < 2 ? 0u : static_cast<unsigned>(std::bit_width(n - 1));
  const auto key_bits = static_cast<unsigned>(std::bit_width(high - low)) + place_bits;
  if (n > 0 && key_bits <= 64) {
    // The ids, less the lowest, beside their places in one word: sorted as
    // numbers, arrival order kept within an id.
    std::vector<std::uint64_t>& keys = buffers_.keys;
    keys.resize(n);
    for (std::size_t k = 0; k < n; ++k) keys[k] = (records[k].id - low) << place_bits | k;
    if (n <= kRanked && key_bits <= 31) {
      rank_sort(keys.data(), n);
    } else {
      sort_polled<false>(keys, std::less<>(), poll);
    }
    poll.tick(n);
    const std::uint64_t place_mask = (std::uint64_t{1} << place_bits) - 1;
    auto id_at = [&](std::size_t k) { return low + (keys[k] >> place_bits); };
    auto record_at = [&](std::size_t k) -> const Record& { return records[keys[k] & place_mask]; };
    for (std::size_t i = 0; i < n;) {
      poll.tick();
      i = emit(i, id_at, record_at);
    }
  } else {
    sort_stably(records, [](const Record& a, const Record& b) { return a.id < b.id; });
    auto id_at = [&](std::size_t k) { return records[k].id; };
    auto record_at = [&](std::size_t k) -> const Record& { return records[k]; };
    for (std::size_t i = 0; i < n;) i = emit(i, id_at, record_at);
  }
  return Function::linear(std::move(out));
}

// The store of a nest. Records are kept a column each, in arrival order,
// with their tags in runs: a record's tag is its instance times two, plus
// one when the instance took it over (it came with the instance's first
// quadratic operand). Instances are numbered in the order they start, so
// the instances inside one are the ones numbered from it up to its `end`,
// and its records and theirs are the records from its `first_record` on,
// once it is finished.
struct QuadraticFold::Store {
  struct Instance {
    std::size_t first_record;
    // Tells a live instance from one dropped and a later one made in its
    // place, for a fold released late.
    std::uint64_t serial;
    std::uint32_t parent;
    // Set when the parent takes it.
    std::uint32_t end;
    bool taken_in_parent;
    bool added_after_take_over;
  };
  // The records from `first` up to the next run's first have `tag`.
  struct Run {
    std::size_t first;
    std::uint32_t tag;
  };
  std::vector<std::uint64_t> rows;
  std::vector<std::uint64_t> columns;
  std::vector<double> values;
  std::vector<Run> runs;
  std::vector<Instance> instances;
  std::uint64_t next_serial = 0;
  // Bounds of every id pushed since the store was made, so bounds of the
  // ids of any of its instances.
  std::uint64_t row_min = UINT64_MAX;
  std::uint64_t row_max = 0;
  std::uint64_t column_min = UINT64_MAX;
  std::uint64_t column_max = 0;

  std::size_t size() const noexcept { return values.size(); }
  // Room for `more` records in every column, so that the pushes of a record
  // cannot fail half way.
  void make_room(std::size_t more) {
    if (values.capacity() - values.size() < more) grow(more);
  }
  void grow(std::size_t more);
  std::uint32_t open(std::uint32_t parent, std::uint64_t& serial) {
    const auto id = static_cast<std::uint32_t>(instances.size());
    instances.push_back(Instance{size(), next_serial, parent, 0, false, false});
    serial = next_serial++;
    return id;
  }
  // The tag of the record at `at`, searching the runs from `from` on.
  std::size_t run_of(std::size_t at, std::size_t from) const {
    auto after = std::upper_bound(runs.begin() + static_cast<std::ptrdiff_t>(from), runs.end(), at,
                                  [](std::size_t a, const Run& r) { return a < r.first; });
    return static_cast<std::size_t>(after - runs.begin()) - 1;
  }
  void truncate(std::uint32_t instance) noexcept {
    const std::size_t first = instances[instance].first_record;
    rows.resize(std::min(rows.size(), first));
    columns.resize(std::min(columns.size(), first));
    values.resize(std::min(values.size(), first));
    while (!runs.empty() && runs.back().first >= first) runs.pop_back();
    instances.resize(instance);
  }
};

// Out of line: the pushes of records stay small.
void QuadraticFold::Store::grow(std::size_t more) {
  const std::size_t want = std::max(2 * values.capacity(), values.size() + more);
  rows.reserve(want);
  columns.reserve(want);
  values.reserve(want);
}

namespace {

// Tags hold an instance times two in 32 bits.
constexpr std::size_t kMaxInstances = std::size_t{1} << 31;

// What the nest does to a key's only record on its way out: nothing, a sum
// from 0.0 (-0.0 becomes 0.0), or a sum from 0.0 that prunes. Going up a
// level applies the stronger of two such steps, since a sum from 0.0
// changes nothing the second time.
enum Passage : std::uint8_t { kAsIs = 0, kFromZero = 1, kFromZeroPruned = 2 };

// Records in sorting: a word, of the key above `low` bits, then the
// record's place among the records, then its passage in two bits; and the
// value, in a column of its own.
struct Columns {
  std::uint64_t* words;
  double* values;
};

// The digits of a least-significant-digit-first radix sort of `width` bits
// above `low`, each pass stable.
struct Digits {
  unsigned low;
  unsigned passes;
  unsigned width;
  std::size_t buckets() const noexcept { return std::size_t{1} << width; }
  std::uint64_t of(std::uint64_t word, unsigned pass) const noexcept {
    return (word >> (low + pass * width)) & (buckets() - 1);
  }
};

Digits digits_for(unsigned low, unsigned width) {
  const unsigned passes = (width + 10) / 11;
  return Digits{low, passes, passes == 0 ? 0 : (width + passes - 1) / passes};
}

// Sorts n records by the digits, counted beforehand in `counts` (a row of
// buckets per pass), between `from` and `spare`; returns where they end.
Columns radix_sort(Columns from, Columns spare, std::size_t n, const Digits& digits, std::vector<std::size_t>& counts) {
  for (unsigned p = 0; p < digits.passes; ++p) {
    std::size_t* at = counts.data() + p * digits.buckets();
    // A digit all records share moves nothing.
    if (at[digits.of(from.words[0], p)] == n) continue;
    std::size_t sum = 0;
    for (std::size_t b = 0; b < digits.buckets(); ++b) sum += std::exchange(at[b], sum);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t to = at[digits.of(from.words[k], p)]++;
      spare.words[to] = from.words[k];
      spare.values[to] = from.values[k];
    }
    std::swap(from, spare);
  }
  return from;
}

// Few records: insertion by word, which orders places within a key.
void insertion_sort(Columns c, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint64_t w = c.words[i];
    const double v = c.values[i];
    std::size_t j = i;
    for (; j > 0 && w < c.words[j - 1]; --j) {
      c.words[j] = c.words[j - 1];
      c.values[j] = c.values[j - 1];
    }
    c.words[j] = w;
    c.values[j] = v;
  }
}

}  // namespace

QuadraticFold::QuadraticFold(QuadraticFold& parent) {
  Store& s = parent.store();
  // Past what a tag can name, the fold keeps a store of its own and is
  // taken as a finished operand.
  if (s.instances.size() >= kMaxInstances) return;
  instance_ = s.open(parent.instance_, serial_);
  store_ = parent.store_;
}

QuadraticFold::~QuadraticFold() { release(); }

QuadraticFold::Store& QuadraticFold::store() { return store_ ? *store_ : new_store(); }

QuadraticFold::Store& QuadraticFold::new_store() {
  auto s = std::make_shared<Store>();
  instance_ = s->open(0, serial_);
  store_ = std::move(s);
  return *store_;
}

void QuadraticFold::release() noexcept {
  if (!store_) return;
  Store& s = *store_;
  if (instance_ < s.instances.size() && s.instances[instance_].serial == serial_) s.truncate(instance_);
  store_.reset();
}

void QuadraticFold::expect(std::size_t more) {
  // A hint only: a count beyond reach is not worth failing for.
  constexpr std::size_t kMostExpected = std::size_t{1} << 24;
  if (more > kMostExpected) return;
  try {
    store().make_room(more);
  } catch (const std::bad_alloc&) {
  }
}

inline void QuadraticFold::push(std::uint64_t row, std::uint64_t column, double value, bool take_over) {
  Store& s = store();
  s.make_room(1);
  const std::uint32_t tag = instance_ << 1 | static_cast<std::uint32_t>(take_over);
  if (s.runs.empty() || s.runs.back().tag != tag) s.runs.push_back(Store::Run{s.size(), tag});
  s.rows.push_back(row);
  s.columns.push_back(column);
  s.values.push_back(value);
  s.row_min = std::min(s.row_min, row);
  s.row_max = std::max(s.row_max, row);
  s.column_min = std::min(s.column_min, column);
  s.column_max = std::max(s.column_max, column);
}

LinearPart& QuadraticFold::open_part() {
  // A part goes away only when it has no terms and nothing unpruned.
  has_part_ = true;
  part_.constant = 0.0;
  return part_;
}

void QuadraticFold::add_constant(double c) {
  if (has_part_) {
    part_.constant += c;
  } else {
    open_part().constant = c;
  }
}

// The first quadratic operand is taken whole (entries unpruned, its part
// unpruned until the next addition) and then gets the running constant;
// later ones add, pruning what they touch.
bool QuadraticFold::take(qeld::v1::Function& term) {
  switch (term.form()) {
    case Form::Constant:
      if (quadratic_) {
        add_constant(term.as_constant());
      } else {
        constant_ = constant_ + term.as_constant();
      }
      return true;
    case Form::Quadratic: {
      const qeld::v1::Quadratic& q = term.as_quadratic();
      if (!q.lengths_agree()) return false;
      const bool take_over = !quadratic_;
      store().make_room(q.size());
      for (std::size_t k = 0; k < q.size(); ++k) push(q.rows[k], q.columns[k], q.values[k], take_over);
      step(take_over, q.linear ? &*q.linear : nullptr);
      return true;
    }
    default: return false;
  }
}

void QuadraticFold::take(const SimpleProduct& term) { take_product(term); }

inline void QuadraticFold::take_product(const SimpleProduct& term) {
  const bool take_over = !quadratic_;
  if (term.has_entry) push(term.row, term.column, term.value, take_over);
  if (!take_over && !term.has_term) {
    // step() with a part of a constant alone, the common case, without
    // building that part.
    added_after_take_over_ = true;
    if (has_part_) {
      if (!part_.unpruned.empty()) part_.prune_unpruned();
      part_.constant += term.constant;
      if (part_.empty()) has_part_ = false;
    } else {
      open_part().constant = term.constant;
    }
    return;
  }
  qeld::v1::Linear part;
  part.constant = term.constant;
  if (term.has_term) part.terms.push_back(qeld::v1::Term{term.term_id, term.term_coefficient});
  step(take_over, &part);
}

void QuadraticFold::step(bool take_over, const qeld::v1::Linear* part) {
  if (take_over) {
    quadratic_ = true;
    if (part) {
      open_part().take_over(*part);
    }
    add_constant(constant_);
    return;
  }
  added_after_take_over_ = true;
  if (has_part_ && part) {
    part_.add(*part);
    if (part_.empty()) has_part_ = false;
  } else if (part) {
    open_part().take_over(*part);
  }
}

void QuadraticFold::reduce(qeld::v1::Quadratic& out) {
  if (!store_) return;
  Store& s = *store_;
  const std::uint32_t top = instance_;
  if (top >= s.instances.size() || s.instances[top].serial != serial_) return;
  s.instances[top].added_after_take_over = added_after_take_over_;
  s.instances[top].end = static_cast<std::uint32_t>(s.instances.size());
  const std::size_t first = s.instances[top].first_record;
  const std::size_t n = s.size() - first;
  if (n == 0) return;
  const std::vector<Store::Instance>& instances = s.instances;
  // Tens of millions of records take seconds to merge: Ctrl-C may stop it.
  // The store is dropped with the fold then, so its half-sorted columns are
  // never read.
  InterruptPoll poll;

  // The passage of a lone record of each instance, taken over or not.
  std::vector<std::uint8_t> passages(2 * (instances.size() - top));
  auto own = [](const Store::Instance& at, bool taken_over) -> std::uint8_t {
    if (!taken_over) return kFromZeroPruned;
    return at.added_after_take_over ? kFromZero : kAsIs;
  };
  for (std::size_t k = top; k < instances.size(); ++k) {
    const Store::Instance& at = instances[k];
    const std::uint8_t above =
        k == top ? std::uint8_t{kAsIs} : passages[2 * (at.parent - top) + (at.taken_in_parent ? 1 : 0)];
    passages[2 * (k - top)] = std::max<std::uint8_t>(own(at, false), above);
    passages[2 * (k - top) + 1] = std::max<std::uint8_t>(own(at, true), above);
  }
  auto passage_of = [&](std::uint32_t tag) { return passages[2 * ((tag >> 1) - top) + (tag & 1)]; };
  // The runs of this fold's records start at or after its first record.
  const auto first_run = static_cast<std::size_t>(
      std::lower_bound(s.runs.begin(), s.runs.end(), first, [](const Store::Run& r, std::size_t a) { return r.first < a; }) -
      s.runs.begin());

  const auto place_bits = n < 2 ? 0u : static_cast<unsigned>(std::bit_width(n - 1));
  const unsigned low = place_bits + 2;
  const auto row_bits = static_cast<unsigned>(std::bit_width(s.row_max - s.row_min));
  const auto column_bits = static_cast<unsigned>(std::bit_width(s.column_max - s.column_min));
  // Keys that fit beside the place are sorted as numbers, in place of the
  // rows; the others by comparison, and get their rank as key.
  const bool packed = row_bits + column_bits + low <= 64;
  if (!packed && 2 * place_bits + 2 > 64) throw std::length_error("too many terms in one QELD function");
  const std::uint64_t column_mask = packed ? (std::uint64_t{1} << column_bits) - 1 : 0;
  const std::uint64_t place_mask = (std::uint64_t{1} << place_bits) - 1;

  // Sorted: `sorted` holds the records in key order; the entries are
  // written to `rows`, `columns` and `values`, at or below the place they
  // are read from.
  Columns sorted{};
  std::uint64_t* rows = nullptr;
  std::uint64_t* columns = nullptr;
  double* values = nullptr;
  // What the entries' columns are in the end, when they are not the
  // store's own.
  std::vector<std::uint64_t> own_rows;
  std::vector<std::uint64_t> own_columns;
  std::unique_ptr<double[]> spare_values;
  std::vector<std::uint64_t>* rows_column = nullptr;
  std::vector<std::uint64_t>* columns_column = nullptr;
  if (packed) {
    // The highest digit first, over the whole store; then each of its
    // buckets, small enough to stay in cache, by the rest, least
    // significant digit first.
    const unsigned key_bits = row_bits + column_bits;
    const unsigned top_width = n > 64 ? std::min(key_bits, 11u) : 0;
    const Digits top{low + key_bits - top_width, top_width == 0 ? 0u : 1u, top_width};
    const Digits rest = digits_for(low, key_bits - top_width);
    std::vector<std::size_t> counts(top.passes * top.buckets(), 0);
    std::uint64_t* words = s.rows.data() + first;
    for (std::size_t r = first_run; r < s.runs.size(); ++r) {
      const std::size_t begin = s.runs[r].first;
      const std::size_t stop = r + 1 < s.runs.size() ? s.runs[r + 1].first : s.size();
      const std::uint64_t passage = passage_of(s.runs[r].tag);
      for (std::size_t k = begin; k < stop; ++k) {
        poll.tick();
        const std::uint64_t key = (s.rows[k] - s.row_min) << column_bits | (s.columns[k] - s.column_min);
        const std::uint64_t word = key << low | (k - first) << 2 | passage;
        s.rows[k] = word;
        if (top.passes > 0) ++counts[top.of(word, 0)];
      }
    }
    // The columns column is free now: the other half of the sort's room.
    const Columns in_place{words, s.values.data() + first};
    if (top.passes > 0) {
      spare_values.reset(new double[n]);
      const Columns spare{s.columns.data() + first, spare_values.get()};
      const std::vector<std::size_t> sizes = counts;
      poll.tick(n);
      sorted = radix_sort(in_place, spare, n, top, counts);
      const Columns other = sorted.words == in_place.words ? spare : in_place;
      std::vector<std::size_t> local(rest.passes * rest.buckets());
      std::size_t begin = 0;
      for (const std::size_t size : sizes) {
        poll.tick(size * std::max(rest.passes, 1u));
        const Columns bucket{sorted.words + begin, sorted.values + begin};
        if (size <= 64) {
          insertion_sort(bucket, size);
        } else if (rest.passes > 0) {
          std::fill(local.begin(), local.end(), 0);
          for (std::size_t k = 0; k < size; ++k) {
            for (unsigned p = 0; p < rest.passes; ++p) ++local[p * rest.buckets() + rest.of(bucket.words[k], p)];
          }
          const Columns done = radix_sort(bucket, Columns{other.words + begin, other.values + begin}, size, rest, local);
          if (done.words != bucket.words) {
            std::copy(done.words, done.words + size, bucket.words);
            std::copy(done.values, done.values + size, bucket.values);
          }
        }
        begin += size;
      }
    } else {
      insertion_sort(in_place, n);
      sorted = in_place;
    }
    const bool in_rows = sorted.words == words;
    rows_column = in_rows ? &s.rows : &s.columns;
    columns_column = in_rows ? &s.columns : &s.rows;
    rows = sorted.words;
    columns = columns_column->data() + first;
    values = s.values.data() + first;
  } else {
    std::vector<std::uint64_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = k;
    sort_polled<true>(order, [&](std::uint64_t a, std::uint64_t b) {
      const std::uint64_t ra = s.rows[first + a], rb = s.rows[first + b];
      return ra != rb ? ra < rb : s.columns[first + a] < s.columns[first + b];
    }, poll);
    own_rows.resize(n);
    own_columns.resize(n);
    spare_values.reset(new double[n]);
    std::uint64_t rank = 0;
    for (std::size_t k = 0; k < n; ++k) {
      poll.tick();
      const std::size_t at = first + order[k];
      if (k > 0 && (s.rows[at] != s.rows[first + order[k - 1]] || s.columns[at] != s.columns[first + order[k - 1]]))
        ++rank;
      own_rows[k] = rank << low | order[k] << 2 | passage_of(s.runs[s.run_of(at, first_run)].tag);
      spare_values[k] = s.values[at];
    }
    sorted = Columns{own_rows.data(), spare_values.get()};
    rows = own_rows.data();
    columns = own_columns.data();
    values = s.values.data() + first;
  }

  // A key met more than once is summed up the nest: an instance is opened
  // at its first record of the key and closed, its result going to its
  // parent as one operand, at the first record outside it.
  struct Open {
    std::uint32_t instance;
    bool present;
    bool touched;
    double sum;
  };
  auto add = [](Open& o, bool taken_over, double v) {
    if (taken_over) {
      o.sum = v;
      o.present = true;
    } else {
      o.sum = (o.present ? o.sum : 0.0) + v;
      o.present = !qeld::v1::is_pruned(o.sum);
      o.touched = true;
    }
  };
  // An untouched entry of the operand taken whole passes, at every later
  // quadratic addition, through a sum from 0.0.
  auto result = [&](const Open& o) {
    return instances[o.instance].added_after_take_over && !o.touched ? 0.0 + o.sum : o.sum;
  };
  std::vector<Open> open;
  std::vector<std::uint32_t> path;
  auto close = [&] {
    const Open done = open.back();
    open.pop_back();
    if (done.present) add(open.back(), instances[done.instance].taken_in_parent, result(done));
  };
  std::size_t m = 0;
  auto emit = [&](std::uint64_t word, double value) {
    if (packed) {
      const std::uint64_t key = word >> low;
      rows[m] = s.row_min + (key >> column_bits);
      columns[m] = s.column_min + (key & column_mask);
    } else {
      const std::size_t at = first + ((word >> 2) & place_mask);
      rows[m] = s.rows[at];
      columns[m] = s.columns[at];
    }
    values[m++] = value;
  };
  for (std::size_t i = 0; i < n;) {
    poll.tick();
    const std::uint64_t word = sorted.words[i];
    const std::uint64_t key = word >> low;
    std::size_t end = i + 1;
    while (end < n && sorted.words[end] >> low == key) ++end;
    if (end == i + 1) {
      const auto passage = static_cast<Passage>(word & 3);
      const double v = passage == kAsIs ? sorted.values[i] : 0.0 + sorted.values[i];
      if (passage != kFromZeroPruned || !qeld::v1::is_pruned(v)) emit(word, v);
      i = end;
      continue;
    }
    open.assign(1, Open{top, false, false, 0.0});
    // Places rise within a key, and so do their runs.
    std::size_t run = first_run;
    for (std::size_t k = i; k < end; ++k) {
      run = s.run_of(first + ((sorted.words[k] >> 2) & place_mask), run);
      const std::uint32_t tag = s.runs[run].tag;
      const std::uint32_t instance = tag >> 1;
      while (!(open.back().instance <= instance && instance < instances[open.back().instance].end)) close();
      path.clear();
      for (std::uint32_t at = instance; at != open.back().instance; at = instances[at].parent) path.push_back(at);
      for (std::size_t p = path.size(); p-- > 0;) open.push_back(Open{path[p], false, false, 0.0});
      add(open.back(), (tag & 1) != 0, sorted.values[k]);
    }
    while (open.size() > 1) close();
    if (open[0].present) emit(word, result(open[0]));
    i = end;
  }

  if (packed && top == 0) {
    // The whole store is this fold's and goes with it: its columns become
    // the entries'.
    out.rows = std::move(*rows_column);
    out.columns = std::move(*columns_column);
    out.values = std::move(s.values);
    out.rows.resize(m);
    out.columns.resize(m);
    out.values.resize(m);
    return;
  }
  out.rows.assign(rows, rows + m);
  out.columns.assign(columns, columns + m);
  out.values.assign(values, values + m);
}

void QuadraticFold::take(QuadraticFold&& inner) {
  if (!inner.quadratic_) {
    inner.release();
    qeld::v1::Function constant = qeld::v1::Function::constant(inner.constant_);
    take(constant);
    return;
  }
  const bool take_over = !quadratic_;
  if (inner.store_ != nullptr && inner.store_ == store_) {
    // An instance of this nest: its records stay where they are.
    Store::Instance& at = store_->instances[inner.instance_];
    at.taken_in_parent = take_over;
    at.added_after_take_over = inner.added_after_take_over_;
    at.end = static_cast<std::uint32_t>(store_->instances.size());
    inner.store_.reset();
  } else {
    // A fold of its own: its merged entries arrive as one operand.
    qeld::v1::Quadratic merged;
    inner.reduce(merged);
    inner.release();
    store().make_room(merged.size());
    for (std::size_t k = 0; k < merged.size(); ++k)
      push(merged.rows[k], merged.columns[k], merged.values[k], take_over);
  }
  std::optional<qeld::v1::Linear> part;
  if (inner.has_part_) part = inner.part_.finish();
  step(take_over, part ? &*part : nullptr);
}

qeld::v1::Function QuadraticFold::finish() && {
  if (!quadratic_) {
    release();
    return qeld::v1::Function::constant(constant_);
  }
  qeld::v1::Quadratic out;
  reduce(out);
  release();
  if (has_part_) out.linear = part_.finish();
  return qeld::v1::Function::quadratic(std::move(out));
}

}  // namespace tw
