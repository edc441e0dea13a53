/*
 * Converts legacy solutions between the dense ArrayFormat, which is a shape plus row-major data,
 * and the sparse COOFormat, which is one index list per axis plus the values. SolutionMap holds
 * one of two maps from variable name to per-sample entries. try_to_dense and to_sparse convert
 * each entry and keep the names, and select picks positions out of every name's list. The dense
 * text form is written by an iterative walk over per-axis positions that shortens large arrays
 * with "..". JSON uses an externally tagged variant, and reading it checks each dense array's
 * version and data size.
 */
#include "old_sample_set/record/solution.hpp"

#include <cstddef>
#include <limits>
#include <new>

#include "old_sample_set/select.hpp"
#include "old_sample_set/text.hpp"
#include "util/float_text.hpp"
#include "util/json_writer.hpp"

namespace tw::old_sample_set {

namespace {

// "[0, 5]": integers joined by ", " in brackets.
std::string index_text(std::span<const std::uint64_t> values) {
  std::string out;
  append_list(out, values, [&](std::uint64_t v) { out += std::to_string(v); });
  return out;
}

// "()", "(3,)", "(2, 3)": the tuple text of items written by `item`.
template <class Items, class Item>
void append_tuple(std::string& out, const Items& items, Item&& item) {
  out += '(';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    item(items[i]);
  }
  // A one-element tuple gets a trailing comma, as in Python: "(3,)".
  if (items.size() == 1) out += ',';
  out += ')';
}

// The entries of one axis that a dense text shows; kGap stands for "..".
constexpr std::uint64_t kGap = std::numeric_limits<std::uint64_t>::max();

std::vector<std::uint64_t> shown_entries(std::uint64_t size, std::uint64_t limit, bool shorten) {
  std::vector<std::uint64_t> out;
  // The first and last limit/2 entries are kept around a gap. For size 20 and limit 11 that is 0
  // to 4, the gap, then 15 to 19.
  if (shorten && size > limit) {
    for (std::uint64_t i = 0; i < limit / 2; ++i) out.push_back(i);
    out.push_back(kGap);
    for (std::uint64_t i = size - limit / 2; i < size; ++i) out.push_back(i);
  } else {
    for (std::uint64_t i = 0; i < size; ++i) out.push_back(i);
  }
  return out;
}

// The product of the sizes, nothing when it overflows 64 bits.
std::optional<std::uint64_t> checked_count(std::span<const std::uint64_t> shape) {
  std::uint64_t count = 1;
  for (std::uint64_t size : shape)
    if (size == 0) return 0;
  for (std::uint64_t size : shape) {
    // Dividing first detects overflow before the multiplication could wrap.
    if (count > std::numeric_limits<std::uint64_t>::max() / size) return std::nullopt;
    count *= size;
  }
  return count;
}

}  // namespace

std::size_t element_count(std::span<const std::uint64_t> shape) {
  // The largest element count whose doubles fit in a ptrdiff_t byte size. A larger or overflowing
  // count throws bad_alloc, since no such vector could be allocated.
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(double);
  std::optional<std::uint64_t> count = checked_count(shape);
  if (!count || *count > kMax) throw std::bad_alloc();
  // An empty shape gives 1: a scalar has one element.
  return static_cast<std::size_t>(*count);
}

COOFormat ArrayFormat::try_to_coo_format() const {
  COOFormat out;
  out.shape = shape;
  // One index list per axis; a scalar has none, so only its value is recorded.
  out.non_zero_indices.resize(shape.size());
  std::vector<std::uint64_t> index(shape.size(), 0);
  for (std::size_t flat = 0; flat < data.size(); ++flat) {
    // -0.0 compares equal to 0.0 and is therefore dropped as a zero.
    if (data[flat] != 0.0) {
      for (std::size_t k = 0; k < index.size(); ++k) out.non_zero_indices[k].push_back(index[k]);
      out.non_zero_values.push_back(data[flat]);
    }
    // The next index in row-major order: the last axis runs fastest.
    for (std::size_t k = index.size(); k-- > 0;) {
      if (++index[k] < shape[k]) break;
      index[k] = 0;
    }
  }
  return out;
}

Result<ArrayFormat> COOFormat::try_to_array_format() const {
  // element_count throws bad_alloc for shapes too large to allocate.
  ArrayFormat out{shape, std::vector<double>(element_count(shape), 0.0)};
  if (shape.empty()) {
    // A scalar takes only the first value; the rest are ignored.
    if (!non_zero_values.empty()) out.data[0] = non_zero_values[0];
    return out;
  }
  std::vector<std::uint64_t> index;
  for (std::size_t k = 0; k < non_zero_values.size(); ++k) {
    index.clear();
    for (std::size_t axis = 0; axis < non_zero_indices.size(); ++axis) {
      const auto& list = non_zero_indices[axis];
      // Every axis list must have a k-th entry; a short list is an IndexError that gives the
      // counts.
      if (k >= list.size()) {
        return Error::of(ErrorClass::IndexError, "the axis list " + std::to_string(axis) + " holds " +
                                                     std::to_string(list.size()) + " indices, but there are " +
                                                     std::to_string(non_zero_values.size()) + " values");
      }
      index.push_back(list[k]);
    }
    // The number of axis lists must match the rank, or the index counts as outside.
    bool inside = index.size() == shape.size();
    std::size_t flat = 0;
    for (std::size_t axis = 0; inside && axis < shape.size(); ++axis) {
      inside = index[axis] < shape[axis];
      // Row-major offset: for shape (2, 3), the index (1, 2) gives 1*3+2 = 5.
      flat = flat * shape[axis] + index[axis];
    }
    if (!inside) {
      return Error::of(ErrorClass::IndexError, "Failed to get a mutable reference to the array at " + index_text(index) +
                                                   ". This might be caused by the shape mismatch. shape: " +
                                                   index_text(shape));
    }
    // A repeated index keeps the value that comes last.
    out.data[flat] = non_zero_values[k];
  }
  return out;
}

Result<SolutionMap> SolutionMap::try_to_dense() const {
  if (is_dense()) return *this;
  Dense dense;
  for (const auto& [name, entries] : std::get<Sparse>(value)) {
    std::vector<ArrayFormat> arrays;
    arrays.reserve(entries.size());
    for (const COOFormat& entry : entries) {
      Result<ArrayFormat> array = entry.try_to_array_format();
      if (!array.ok()) return std::move(array).error();
      arrays.push_back(std::move(array).value());
    }
    // Names are kept, and a failure in any one entry fails the whole conversion.
    dense.emplace(name, std::move(arrays));
  }
  return SolutionMap{std::move(dense)};
}

SolutionMap SolutionMap::to_sparse() const {
  if (!is_dense()) return *this;
  Sparse sparse;
  for (const auto& [name, arrays] : std::get<Dense>(value)) {
    std::vector<COOFormat> entries;
    entries.reserve(arrays.size());
    for (const ArrayFormat& array : arrays) entries.push_back(array.try_to_coo_format());
    sparse.emplace(name, std::move(entries));
  }
  return SolutionMap{std::move(sparse)};
}

Result<SolutionMap> SolutionMap::select(std::span<const std::size_t> positions) const {
  return std::visit(
      [&](const auto& map) -> Result<SolutionMap> {
        // pick_each applies the same positions to every variable's list and uses "solution" in its
        // errors.
        auto picked = pick_each(map, positions, "solution");
        if (!picked.ok()) return std::move(picked).error();
        return SolutionMap{std::move(picked).value()};
      },
      value);
}

void append_sample_text(std::string& out, const COOFormat& entry) {
  auto integers = [&](const std::vector<std::uint64_t>& list) {
    append_list(out, list, [&](std::uint64_t i) { out += std::to_string(i); });
  };
  out += '(';
  // The index lists are written as a tuple of lists; rank 1 gives "([2],)".
  append_tuple(out, entry.non_zero_indices, integers);
  out += ", ";
  append_list(out, entry.non_zero_values, [&](double v) { append_sample_float_text(out, v); });
  out += ", ";
  append_tuple(out, entry.shape, [&](std::uint64_t i) { out += std::to_string(i); });
  out += ')';
}

void append_sample_text(std::string& out, const ArrayFormat& entry) {
  const std::size_t n = entry.shape.size();
  // A scalar array holds exactly one element, since an empty shape counts as 1.
  if (n == 0) {
    append_float_text(out, entry.data[0]);
    return;
  }
  // Some axis has size 0, so only the brackets are written: shape (2, 0) gives "[[]]".
  if (entry.data.empty()) {
    out.append(n, '[');
    out.append(n, ']');
    return;
  }
  // Walked with one position per axis instead of recursion: an array read
  // from JSON may have any number of axes of size one.
  const bool shorten = entry.data.size() >= 500;
  std::vector<std::vector<std::uint64_t>> shown(n);
  std::vector<std::uint64_t> stride(n, 1);
  for (std::size_t k = n; k-- > 0;) {
    // The last two axes show up to 11 entries and the others 6. stride[k] is the product of the
    // later sizes: shape (2, 3, 4) gives strides (12, 4, 1).
    shown[k] = shown_entries(entry.shape[k], k + 2 >= n ? 11 : 6, shorten);
    if (k + 1 < n) stride[k] = stride[k + 1] * entry.shape[k + 1];
  }
  // Between the sub-arrays of the array at depth d: a comma, a newline per
  // axis below the first of that array, and d + 1 spaces.
  auto separator = [&](std::size_t d) {
    out += ',';
    out.append(n - d - 1, '\n');
    out.append(d + 1, ' ');
  };
  std::vector<std::size_t> pos(n, 0);
  std::size_t d = 0;
  out += '[';
  while (true) {
    // Above the innermost axis, each step either writes a gap or descends into the current
    // sub-array.
    if (d + 1 < n) {
      if (shown[d][pos[d]] == kGap) {
        out += "..";
        ++pos[d];  // a gap is never last
        separator(d);
      } else {
        pos[++d] = 0;
        out += '[';
      }
      continue;
    }
    // base is the flat offset of the innermost row picked by the outer positions.
    std::size_t base = 0;
    for (std::size_t k = 0; k + 1 < n; ++k) base += shown[k][pos[k]] * stride[k];
    const auto& row = shown[d];
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (j) out += ", ";
      if (row[j] == kGap) out += "..";
      else append_float_text(out, entry.data[base + row[j]]);
    }
    out += ']';
    // Close the arrays that are complete; stop at the first with more.
    while (true) {
      // Closing the outermost array ends the text.
      if (d == 0) return;
      // Moves on to the parent's next entry; pos[d + 1] is reset when the walk next descends.
      ++pos[--d];
      if (pos[d] < shown[d].size()) {
        separator(d);
        break;
      }
      out += ']';
    }
  }
}

void SolutionMap::append_text(std::string& out) const {
  std::visit(
      [&](const auto& map) {
        out += '{';
        bool first = true;
        // Names appear in map order, each quoted as 'name'.
        for (const auto& [name, entries] : map) {
          if (!first) out += ", ";
          first = false;
          out += '\'';
          out += name;
          out += "': ";
          append_list(out, entries, [&](const auto& entry) { append_sample_text(out, entry); });
        }
        out += '}';
      },
      value);
}

namespace {

void append_u64s(std::string& out, const std::vector<std::uint64_t>& values) {
  json::append_array(out, values, [](std::string& o, std::uint64_t v) { json::append_u64(o, v); });
}
void append_f64s(std::string& out, const std::vector<double>& values) {
  json::append_array(out, values, [](std::string& o, double v) { json::append_f64(o, v); });
}

// A sparse entry is the JSON array [indices, values, shape].
void append_entry_json(std::string& out, const COOFormat& entry) {
  out += '[';
  json::append_array(out, entry.non_zero_indices, append_u64s);
  out += ',';
  append_f64s(out, entry.non_zero_values);
  out += ',';
  append_u64s(out, entry.shape);
  out += ']';
}

void append_entry_json(std::string& out, const ArrayFormat& entry) {
  // A dense entry is an object tagged with version 1.
  out += "{\"v\":1,\"dim\":";
  append_u64s(out, entry.shape);
  out += ",\"data\":";
  append_f64s(out, entry.data);
  out += '}';
}

Result<COOFormat> read_coo(json::Reader& r) {
  static const char* const fields[] = {"non_zero_indices", "non_zero_values", "shape"};
  static const json::StructForm form{"struct COOFormat", fields, 3, 0b111};
  COOFormat out;
  Status s = json::read_struct(r, form, [&](std::size_t i) -> Status {
    if (i == 0) {
      // Cleared so that a repeated key replaces the earlier lists instead of adding to them.
      out.non_zero_indices.clear();
      return json::read_array(r, "a sequence", [&]() -> Status {
        out.non_zero_indices.emplace_back();
        return json::read_u64_array(r, out.non_zero_indices.back());
      });
    }
    if (i == 1) return json::read_f64_array(r, out.non_zero_values);
    return json::read_u64_array(r, out.shape);
  });
  if (!s.ok()) return std::move(s).error();
  return out;
}

Result<ArrayFormat> read_dense(json::Reader& r) {
  static const char* const fields[] = {"v", "dim", "data"};
  // A repeated key replaces the earlier one; no other key belongs here.
  static const json::StructForm form{"struct ArrayFormat", fields, 3, 0b111, true, true};
  ArrayFormat out;
  std::uint64_t version = 0;
  Status s = json::read_struct(r, form, [&](std::size_t i) -> Status {
    if (i == 0) {
      Result<std::uint64_t> v = r.read_u64();
      if (!v.ok()) return std::move(v).error();
      version = *v;
      return ok_status();
    }
    if (i == 1) {
      out.shape.clear();
      return json::read_u64_array(r, out.shape);
    }
    out.data.clear();
    return json::read_f64_array(r, out.data);
  });
  if (!s.ok()) return std::move(s).error();
  // The version is checked after every field is read, so any value other than 1 is rejected.
  if (version != 1) return r.error("unknown array version: " + std::to_string(version));
  // A shape whose product overflows matches no data length.
  std::optional<std::uint64_t> count = checked_count(out.shape);
  // The data length must equal the product of the shape: shape [2, 3] needs 6 values, and an empty
  // shape needs 1.
  if (!count || *count != out.data.size()) return r.error("data and dimension must match in size");
  return out;
}

template <class Entry>
Result<std::map<std::string, std::vector<Entry>>> read_named_entries(json::Reader& r,
                                                                     Result<Entry> (*read_entry)(json::Reader&)) {
  std::map<std::string, std::vector<Entry>> out;
  Status s = json::read_map(r, [&](std::string name) -> Status {
    std::vector<Entry> entries;
    Status items = json::read_array(r, "a sequence", [&]() -> Status {
      Result<Entry> e = read_entry(r);
      if (!e.ok()) return std::move(e).error();
      entries.push_back(std::move(e).value());
      return ok_status();
    });
    if (!items.ok()) return items;
    // A repeated variable name replaces the earlier list.
    out.insert_or_assign(std::move(name), std::move(entries));
    return ok_status();
  });
  if (!s.ok()) return std::move(s).error();
  return out;
}

}  // namespace

void SolutionMap::append_json(std::string& out) const {
  out += '{';
  std::visit(
      [&](const auto& map) {
        using Map = std::decay_t<decltype(map)>;
        // The map is wrapped under one key, giving {"Dense": {...}} or {"Sparse": {...}}.
        json::append_key(out, std::is_same_v<Map, Dense> ? "Dense" : "Sparse", true);
        json::append_map(out, map, [](std::string& o, const auto& entries) {
          json::append_array(o, entries, [](std::string& o2, const auto& e) { append_entry_json(o2, e); });
        });
      },
      value);
  out += '}';
}

Result<SolutionMap> SolutionMap::read_json(json::Reader& r) {
  Result<json::Kind> kind = r.peek();
  if (!kind.ok()) return std::move(kind).error();
  if (*kind != json::Kind::Object) return r.invalid_type("enum SolutionMap");
  if (Status s = r.begin_object(); !s.ok()) return std::move(s).error();
  Result<std::optional<std::string>> variant = r.next_key();
  if (!variant.ok()) return std::move(variant).error();
  // An empty object names no variant and is an error.
  if (!*variant) return r.error("expected one of the variants `Sparse` or `Dense`");
  SolutionMap out;
  if (**variant == "Sparse") {
    Result<Sparse> sparse = read_named_entries<COOFormat>(r, read_coo);
    if (!sparse.ok()) return std::move(sparse).error();
    out.value = std::move(sparse).value();
  } else if (**variant == "Dense") {
    Result<Dense> dense = read_named_entries<ArrayFormat>(r, read_dense);
    if (!dense.ok()) return std::move(dense).error();
    out.value = std::move(dense).value();
  } else {
    return r.error("unknown variant `" + **variant + "`, expected `Sparse` or `Dense`");
  }
  Result<std::optional<std::string>> more = r.next_key();
  if (!more.ok()) return std::move(more).error();
  // A second key after the variant is refused.
  if (*more) return r.error("expected only one variant");
  return out;
}

}  // namespace tw::old_sample_set
