#pragma once
// A pull reader of JSON text for the module's typed readers. It never builds
// a tree: a typed reader asks for the value it expects next, so repeated
// members stay visible and every failure knows how far the text was read.
// Errors are ValueErrors whose message ends " at line L column C", L counted
// from 1 and C the number of bytes read on that line. Values that a reader
// does not want are skipped with a depth counter, not by recursion, so no
// nesting of the input can exhaust the native stack.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace tw::json {

enum class Kind { Null, Bool, Number, String, Array, Object };

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The kind of the next value, after white space; nothing is consumed.
  // A byte that starts no value is an error.
  Result<Kind> peek();

  // An array: `begin_array` consumes "[", then `next_element` says whether
  // one more element follows (consuming the "," before it) or consumes "]".
  Status begin_array();
  Result<bool> next_element();

  // An object: `begin_object` consumes "{", then `next_key` reads a member
  // name and its ":", or consumes "}" and gives nothing.
  Status begin_object();
  Result<std::optional<std::string>> next_key();

  Result<double> read_f64();
  Result<std::uint64_t> read_u64();
  // null is absent.
  Result<std::optional<double>> read_optional_f64();
  Result<std::string> read_string();
  Status skip_value();

  // Only white space may follow the value.
  Status finish();

  // An error at the current position; `expected` completes the type error.
  Error error(std::string message) const;
  Error invalid_type(std::string_view expected);
  Error invalid_length(std::size_t length, std::string_view expected) const;

 private:
  void skip_space();
  // The number token at the cursor, checked against the JSON grammar and
  // consumed; whether it has a fraction or an exponent.
  Result<std::string_view> number_token(bool& integral);
  Status expect_literal(std::string_view word);
  Result<Kind> literal_kind(std::string_view word, Kind kind);
  // What the value at the cursor is, for type errors ("string \"a\"").
  std::string describe_next();

  std::string_view text_;
  std::size_t pos_ = 0;
  // Whether an array or object just opened: no "," before its first entry.
  bool first_ = false;
};

// Reads a record of named fields from either of its two JSON forms: an object
// whose members are matched to the fields by name, or an array holding every
// field in order. `read_field(i)` reads field i at the cursor.
struct StructForm {
  const char* name;               // "struct PyRecord", for messages
  const char* const* fields;      // field names in order
  std::size_t count;
  std::uint32_t required;         // bit i: field i must occur in an object
  bool last_wins = false;         // a repeated member replaces, not refused
  bool deny_unknown = false;      // an unknown member is refused, not skipped
};

template <class ReadField>
Status read_struct(Reader& r, const StructForm& form, ReadField&& read_field) {
  Result<Kind> kind = r.peek();
  if (!kind.ok()) return std::move(kind).error();
  if (*kind == Kind::Array) {
    if (Status s = r.begin_array(); !s.ok()) return s;
    for (std::size_t i = 0; i < form.count; ++i) {
      Result<bool> more = r.next_element();
      if (!more.ok()) return std::move(more).error();
      std::string expected = std::string(form.name) + " with " + std::to_string(form.count) + " elements";
      if (!*more) return r.invalid_length(i, expected);
      if (Status s = read_field(i); !s.ok()) return s;
    }
    Result<bool> more = r.next_element();
    if (!more.ok()) return std::move(more).error();
    if (*more) return r.error("trailing characters");
    return ok_status();
  }
  if (*kind != Kind::Object) return r.invalid_type(form.name);
  if (Status s = r.begin_object(); !s.ok()) return s;
  std::uint32_t seen = 0;
  while (true) {
    Result<std::optional<std::string>> key = r.next_key();
    if (!key.ok()) return std::move(key).error();
    if (!*key) break;
    std::size_t i = 0;
    while (i < form.count && **key != form.fields[i]) ++i;
    if (i == form.count) {
      if (form.deny_unknown) {
        std::string message = "unknown field `" + **key + "`, expected one of ";
        for (std::size_t j = 0; j < form.count; ++j) message += (j ? ", `" : "`") + std::string(form.fields[j]) + "`";
        return r.error(std::move(message));
      }
      if (Status s = r.skip_value(); !s.ok()) return s;
      continue;
    }
    if ((seen >> i & 1u) && !form.last_wins) return r.error("duplicate field `" + **key + "`");
    seen |= 1u << i;
    if (Status s = read_field(i); !s.ok()) return s;
  }
  for (std::size_t i = 0; i < form.count; ++i)
    if ((form.required >> i & 1u) && !(seen >> i & 1u)) return r.error("missing field `" + std::string(form.fields[i]) + "`");
  return ok_status();
}

// An array of values read by `read_item` in order.
template <class ReadItem>
Status read_array(Reader& r, std::string_view expected, ReadItem&& read_item) {
  Result<Kind> kind = r.peek();
  if (!kind.ok()) return std::move(kind).error();
  if (*kind != Kind::Array) return r.invalid_type(expected);
  if (Status s = r.begin_array(); !s.ok()) return s;
  while (true) {
    Result<bool> more = r.next_element();
    if (!more.ok()) return std::move(more).error();
    if (!*more) return ok_status();
    if (Status s = read_item(); !s.ok()) return s;
  }
}

// An object from names to values read by `read_entry(name)`.
template <class ReadEntry>
Status read_map(Reader& r, ReadEntry&& read_entry) {
  Result<Kind> kind = r.peek();
  if (!kind.ok()) return std::move(kind).error();
  if (*kind != Kind::Object) return r.invalid_type("a map");
  if (Status s = r.begin_object(); !s.ok()) return s;
  while (true) {
    Result<std::optional<std::string>> key = r.next_key();
    if (!key.ok()) return std::move(key).error();
    if (!*key) return ok_status();
    if (Status s = read_entry(std::move(**key)); !s.ok()) return s;
  }
}

// Arrays of numbers, appended to `out`.
Status read_u64_array(Reader& r, std::vector<std::uint64_t>& out);
Status read_f64_array(Reader& r, std::vector<double>& out);

// A whole JSON text holding one value that `T::read_json(reader)` reads,
// with nothing but white space after it.
template <class T>
Result<T> read_text(std::string_view text) {
  Reader r(text);
  Result<T> value = T::read_json(r);
  if (!value.ok()) return value;
  if (Status s = r.finish(); !s.ok()) return std::move(s).error();
  return value;
}

}  // namespace tw::json
