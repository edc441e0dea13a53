/*
 * Encodes QELD v1 messages in the protobuf wire format. Each fields() overload describes a message
 * once, as calls on a sink. Measure adds up their sizes and records the lengths of nested parts in
 * the order it visits them. Writer then replays the same calls and takes those lengths in the same
 * order to write each length prefix before its body. BoundedWriter encodes in a single pass into a
 * fixed buffer. append_written tries it first and falls back to measuring and then writing when
 * the buffer overflows.
 */
#include "qeld/v1/encode.hpp"

#include <bit>
#include <cstring>
#include <string_view>

#include "util/interrupt.hpp"

namespace qeld::v1 {

static_assert(std::endian::native == std::endian::little, "doubles are copied to the wire as they lie in memory");

namespace {

enum WireType : std::uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2 };

// This is the protobuf tag: the field number shifted up three bits, with the wire type in the low
// three. For example, field 4 with kLengthDelimited gives 4<<3|2 = 34, a single varint byte.
constexpr std::uint64_t key(std::uint32_t field, WireType type) { return (std::uint64_t{field} << 3) | type; }

// For example, v = 300 has a bit_width of 9, so (9+6)/7 = 2 bytes; v = 127 gives 1 byte; and any
// value with bit 63 set gives (64+6)/7 = 10 bytes.
constexpr std::size_t varint_length(std::uint64_t v) {
  // One byte per started group of seven bits; zero still takes a byte.
  return v == 0 ? 1 : (static_cast<std::size_t>(std::bit_width(v)) + 6) / 7;
}

// Enums and int64 are sign-extended to 64 bits: a negative value takes ten
// bytes.
constexpr std::uint64_t as_varint(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// Writes v as a varint at p; returns the end.
inline std::uint8_t* put_varint_at(std::uint8_t* p, std::uint64_t v) {
  // Each round emits the low seven bits with the continuation bit set. For example, 300 becomes
  // 0xAC and then 0x02.
  while (v >= 0x80) {
    *p++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<std::uint8_t>(v);
  return p;
}

// Counts bytes, and records the length of every nested message and packed
// list in the order Writer asks for them.
class Measure {
 public:
  explicit Measure(std::vector<std::size_t>* lengths) : lengths_(lengths) {}

  void varint(std::uint32_t field, std::uint64_t v) { total_ += varint_length(key(field, kVarint)) + varint_length(v); }
  void fixed64(std::uint32_t field, double) { total_ += varint_length(key(field, kFixed64)) + 8; }
  void bytes(std::uint32_t field, std::string_view s) { delimited(field, s.size()); }
  template <class T>
  void packed_varints(std::uint32_t field, const std::vector<T>& values) {
    std::size_t payload = 0;
    for (T v : values) payload += varint_length(as_varint(static_cast<std::int64_t>(v)));
    // The payload length is recorded before the key and length are counted. Writer::packed_varints
    // takes it at the same point in the sequence.
    record(payload);
    delimited(field, payload);
  }
  void packed_doubles(std::uint32_t field, const std::vector<double>& values) {
    // Nothing is recorded for doubles, because their payload is always 8 bytes per value and
    // Writer recomputes it the same way.
    delimited(field, 8 * values.size());
  }
  void raw(std::string_view bytes) { total_ += bytes.size(); }
  template <class Body>
  void message(std::uint32_t field, Body&& body) {
    poll_.tick();
    // The slot is reserved before the body is measured. Nested messages inside the body push their
    // own lengths after it, so a parent's length comes before its children's. That is the order in
    // which Writer meets the prefixes. For example, a Constraint holding a linear Function records
    // the constraint, then the function, then the linear part, then each term.
    std::size_t slot = lengths_ ? lengths_->size() : 0;
    if (lengths_) lengths_->push_back(0);
    std::size_t before = total_;
    body();
    // The length covers only the body. The key and length prefix are added afterwards, to the
    // enclosing total.
    std::size_t length = total_ - before;
    if (lengths_) (*lengths_)[slot] = length;
    total_ += varint_length(key(field, kLengthDelimited)) + varint_length(length);
  }

  std::size_t total() const noexcept { return total_; }

 private:
  void delimited(std::uint32_t field, std::size_t length) {
    total_ += varint_length(key(field, kLengthDelimited)) + varint_length(length) + length;
  }
  void record(std::size_t length) {
    if (lengths_) lengths_->push_back(length);
  }

  std::vector<std::size_t>* lengths_;
  std::size_t total_ = 0;
  // An instance of millions of variables or terms takes seconds to
  // measure and as long to write: Ctrl-C may stop either pass.
  tw::InterruptPoll poll_;
};

class Writer {
 public:
  Writer(const std::vector<std::size_t>& lengths, std::uint8_t* out) : lengths_(lengths.data()), out_(out) {}

  void varint(std::uint32_t field, std::uint64_t v) {
    put_varint(key(field, kVarint));
    put_varint(v);
  }
  void fixed64(std::uint32_t field, double v) {
    put_varint(key(field, kFixed64));
    put_double(v);
  }
  void bytes(std::uint32_t field, std::string_view s) {
    put_varint(key(field, kLengthDelimited));
    put_varint(s.size());
    if (!s.empty()) std::memcpy(out_, s.data(), s.size());
    out_ += s.size();
  }
  template <class T>
  void packed_varints(std::uint32_t field, const std::vector<T>& values) {
    put_varint(key(field, kLengthDelimited));
    // This takes the next recorded length. It lines up only if fields() made exactly the same
    // calls, in the same order, while measuring.
    put_varint(*lengths_++);
    for (T v : values) put_varint(as_varint(static_cast<std::int64_t>(v)));
  }
  void packed_doubles(std::uint32_t field, const std::vector<double>& values) {
    put_varint(key(field, kLengthDelimited));
    put_varint(8 * values.size());
    if (!values.empty()) std::memcpy(out_, values.data(), 8 * values.size());
    out_ += 8 * values.size();
  }
  void raw(std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(out_, bytes.data(), bytes.size());
    out_ += bytes.size();
  }
  template <class Body>
  void message(std::uint32_t field, Body&& body) {
    poll_.tick();
    put_varint(key(field, kLengthDelimited));
    // The prefix comes from the plan, because the body has not been written yet.
    put_varint(*lengths_++);
    body();
  }

 private:
  void put_varint(std::uint64_t v) { out_ = put_varint_at(out_, v); }
  void put_double(double v) {
    std::memcpy(out_, &v, 8);
    out_ += 8;
  }

  const std::size_t* lengths_;
  std::uint8_t* out_;
  tw::InterruptPoll poll_;
};

// Writes in one pass into a buffer of fixed size, for small messages: a
// nested message gets a one-byte length before its body is written, and
// the body moves up in the rare case that its length needs more bytes.
// Past the end of the buffer nothing more is written and overflowed()
// tells; the caller then takes the two passes.
class BoundedWriter {
 public:
  BoundedWriter(std::uint8_t* begin, std::uint8_t* end) : begin_(begin), p_(begin), end_(end) {}

  void varint(std::uint32_t field, std::uint64_t v) {
    put_varint(key(field, kVarint));
    put_varint(v);
  }
  void fixed64(std::uint32_t field, double v) {
    put_varint(key(field, kFixed64));
    put(&v, 8);
  }
  void bytes(std::uint32_t field, std::string_view s) {
    put_varint(key(field, kLengthDelimited));
    put_varint(s.size());
    put(s.data(), s.size());
  }
  template <class T>
  void packed_varints(std::uint32_t field, const std::vector<T>& values) {
    std::size_t payload = 0;
    for (T v : values) payload += varint_length(as_varint(static_cast<std::int64_t>(v)));
    put_varint(key(field, kLengthDelimited));
    put_varint(payload);
    for (T v : values) put_varint(as_varint(static_cast<std::int64_t>(v)));
  }
  void packed_doubles(std::uint32_t field, const std::vector<double>& values) {
    put_varint(key(field, kLengthDelimited));
    put_varint(8 * values.size());
    put(values.data(), 8 * values.size());
  }
  void raw(std::string_view bytes) { put(bytes.data(), bytes.size()); }
  template <class Body>
  void message(std::uint32_t field, Body&& body) {
    put_varint(key(field, kLengthDelimited));
    // If the key exactly filled the buffer, there is no room for the one-byte length placeholder,
    // so the writer is marked as overflowed.
    if (p_ == end_) p_ = nullptr;
    if (p_ == nullptr) return;
    // One byte at `at` is held for the length, and the body is written right after it.
    std::uint8_t* at = p_++;
    body();
    // If the body overflowed, the placeholder stays unfilled. overflowed() now reports the
    // failure, and the caller discards the buffer.
    if (p_ == nullptr) return;
    const std::size_t length = static_cast<std::size_t>(p_ - at - 1);
    std::uint8_t head[10];
    const std::size_t n = static_cast<std::size_t>(put_varint_at(head, length) - head);
    // A length of 128 or more needs more than one varint byte. For example, a length of 200
    // encodes in n = 2 bytes, so the body moves up by one byte, provided that byte is still free.
    if (n > 1) {
      if (static_cast<std::size_t>(end_ - p_) < n - 1) {
        p_ = nullptr;
        return;
      }
      // memmove is needed here because the source and destination ranges overlap.
      std::memmove(at + n, at + 1, length);
      p_ += n - 1;
    }
    std::memcpy(at, head, n);
  }

  // A term of a linear function, most of the bytes of many messages, in
  // one go where the room is sure: at most 22 bytes, its length one byte.
  // False, with nothing written, where the room is not sure.
  bool term(std::uint64_t id, double coefficient) {
    // The most a term can take is: a tag byte, a length byte, the id key, an id of up to 10 bytes,
    // the coefficient key and 8 bytes. That totals 22, which is below 128, so the length always
    // fits in one byte.
    constexpr std::ptrdiff_t kMost = 1 + 1 + 1 + 10 + 1 + 8;
    if (p_ == nullptr || end_ - p_ < kMost) return false;
    std::uint8_t* at = p_;
    // The length byte at at[1] is skipped for now and filled in once the body's size is known.
    at[0] = static_cast<std::uint8_t>(key(1, kLengthDelimited));
    p_ += 2;
    // The omission rules of plain().
    if (id != 0) {
      *p_++ = static_cast<std::uint8_t>(key(1, kVarint));
      p_ = put_varint_at(p_, id);
    }
    if (coefficient != 0.0) {
      *p_++ = static_cast<std::uint8_t>(key(2, kFixed64));
      std::memcpy(p_, &coefficient, 8);
      p_ += 8;
    }
    // The body length leaves out the two header bytes. For example, id 5 with coefficient 1.5
    // gives 2 + 8 + 3 = 11... rather, 1 + 1 + 1 + 8 = 11 bytes.
    at[1] = static_cast<std::uint8_t>(p_ - at - 2);
    return true;
  }

  bool overflowed() const noexcept { return p_ == nullptr; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(p_ - begin_); }

 private:
  void put(const void* data, std::size_t n) {
    // Once p_ is null, every later put does nothing. The overflow is therefore permanent, and
    // size() must not be read after it.
    if (p_ == nullptr || static_cast<std::size_t>(end_ - p_) < n) {
      p_ = nullptr;
      return;
    }
    if (n > 0) std::memcpy(p_, data, n);
    p_ += n;
  }
  void put_varint(std::uint64_t v) {
    // Near the end of the buffer, the varint is built in a scratch array so that put can check its
    // exact size. Elsewhere it is written in place, since 10 bytes always suffice for a varint.
    if (p_ == nullptr || end_ - p_ < 10) {
      std::uint8_t bytes[10];
      put(bytes, static_cast<std::size_t>(put_varint_at(bytes, v) - bytes));
      return;
    }
    p_ = put_varint_at(p_, v);
  }

  std::uint8_t* begin_;
  std::uint8_t* p_;
  std::uint8_t* end_;
};

// The fields of each message in ascending field-number order, with the
// omission rules; one description serves measuring and writing alike, which
// keeps the two in step.

template <class Sink>
void plain(Sink& s, std::uint32_t field, std::uint64_t v) {
  // Zero is omitted, following proto3 implicit presence, so a zero id or count costs no bytes.
  if (v != 0) s.varint(field, v);
}

template <class Sink>
void plain(Sink& s, std::uint32_t field, double v) {
  if (v != 0.0) s.fixed64(field, v);
}

template <class Sink>
void plain_enum(Sink& s, std::uint32_t field, std::int32_t v) {
  // as_varint sign-extends the value, so a negative enum is written in ten bytes.
  if (v != 0) s.varint(field, as_varint(v));
}

template <class Sink>
void optional(Sink& s, std::uint32_t field, const std::optional<std::string>& v) {
  if (v) s.bytes(field, *v);
}

template <class Sink>
void optional(Sink& s, std::uint32_t field, const std::optional<double>& v) {
  if (v) s.fixed64(field, *v);
}

template <class Sink, class T>
void packed(Sink& s, std::uint32_t field, const std::vector<T>& values) {
  // An empty list writes nothing and records nothing, in both the measuring and the writing pass,
  // so the two stay aligned.
  if (values.empty()) return;
  if constexpr (std::is_same_v<T, double>) {
    s.packed_doubles(field, values);
  } else {
    s.packed_varints(field, values);
  }
}

template <class Sink>
void string_map(Sink& s, std::uint32_t field, const std::map<std::string, std::string>& map) {
  for (const auto& [k, v] : map) {
    s.message(field, [&] {
      // Empty keys or values are left out inside an entry. The entry itself is always written,
      // even when both are empty, as a zero-length body.
      if (!k.empty()) s.bytes(1, k);
      if (!v.empty()) s.bytes(2, v);
    });
  }
}

template <class Sink>
void linear_term(Sink& s, const Term& t) {
  s.message(1, [&] {
    plain(s, 1, t.id);
    plain(s, 2, t.coefficient);
  });
}

void linear_term(BoundedWriter& s, const Term& t) {
  // When the room is not sure, the general path writes the same bytes, because term applies the
  // same omission rules as plain().
  if (!s.term(t.id, t.coefficient)) linear_term<BoundedWriter>(s, t);
}

template <class Sink>
void fields(Sink& s, const Linear& m) {
  for (const Term& t : m.terms) linear_term(s, t);
  plain(s, 2, m.constant);
}

template <class Sink>
void fields(Sink& s, const Quadratic& m) {
  packed(s, 1, m.rows);
  packed(s, 2, m.columns);
  packed(s, 3, m.values);
  if (m.linear) s.message(4, [&] { fields(s, *m.linear); });
}

template <class Sink>
void fields(Sink& s, const Polynomial& m) {
  for (const Monomial& t : m.terms) {
    s.message(1, [&] {
      packed(s, 1, t.ids);
      plain(s, 2, t.coefficient);
    });
  }
}

template <class Sink>
void fields(Sink& s, const Function& m) {
  // The set member is written even when it is zero or empty.
  switch (m.form()) {
    case Form::Constant:
      s.fixed64(1, m.as_constant());
      break;
    case Form::Linear:
      s.message(2, [&] { fields(s, m.as_linear()); });
      break;
    case Form::Quadratic:
      s.message(3, [&] { fields(s, m.as_quadratic()); });
      break;
    case Form::Polynomial:
      s.message(4, [&] { fields(s, m.as_polynomial()); });
      break;
    // An unset Function contributes no bytes.
    case Form::Unset:
      break;
  }
}

template <class Sink>
void fields(Sink& s, const DecisionVariable& m) {
  plain(s, 1, m.id);
  plain_enum(s, 2, static_cast<std::int32_t>(m.kind));
  if (m.bound) {
    s.message(3, [&] {
      plain(s, 1, m.bound->lower);
      plain(s, 2, m.bound->upper);
    });
  }
  optional(s, 4, m.name);
  packed(s, 5, m.subscripts);
  string_map(s, 6, m.parameters);
  optional(s, 7, m.description);
  optional(s, 8, m.substituted_value);
}

template <class Sink>
void fields(Sink& s, const Constraint& m) {
  plain(s, 1, m.id);
  plain_enum(s, 2, static_cast<std::int32_t>(m.equality));
  if (m.function) s.message(3, [&] { fields(s, *m.function); });
  string_map(s, 5, m.parameters);
  optional(s, 6, m.name);
  optional(s, 7, m.description);
  packed(s, 8, m.subscripts);
}

template <class Sink>
void fields(Sink& s, const Description& m) {
  optional(s, 1, m.name);
  optional(s, 2, m.description);
  for (const std::string& author : m.authors) s.bytes(3, author);
  optional(s, 4, m.created_by);
}

template <class Sink>
void fields(Sink& s, const Parameters& m) {
  for (const auto& [k, v] : m.entries) {
    s.message(1, [&] {
      plain(s, 1, k);
      plain(s, 2, v);
    });
  }
}

template <class Sink>
void fields(Sink& s, const ConstraintHints& m) {
  for (const OneHotHint& h : m.one_hot_constraints) {
    s.message(2, [&] {
      plain(s, 1, h.constraint_id);
      packed(s, 2, h.decision_variables);
    });
  }
}

constexpr std::uint32_t kInstanceConstraints = 4;

template <class Sink>
void fields(Sink& s, const Instance& m) {
  if (m.description) s.message(1, [&] { fields(s, *m.description); });
  for (const DecisionVariable& v : m.decision_variables) s.message(2, [&] { fields(s, v); });
  if (m.objective) s.message(3, [&] { fields(s, *m.objective); });
  // These are constraints already encoded as complete field-4 entries, including their keys and
  // lengths. raw adds their bytes without recording any lengths, and they are written before the
  // constraints held as messages.
  s.raw(m.encoded_constraints);
  for (const Constraint& c : m.constraints) s.message(kInstanceConstraints, [&] { fields(s, c); });
  plain_enum(s, 5, static_cast<std::int32_t>(m.sense));
  if (m.parameters) s.message(6, [&] { fields(s, *m.parameters); });
  if (m.constraint_hints) s.message(7, [&] { fields(s, *m.constraint_hints); });
}

template <class M>
std::size_t length_of(const M& m) {
  // A null list means only the size is counted and no lengths are kept.
  Measure measure(nullptr);
  fields(measure, m);
  return measure.total();
}

template <class M>
EncodePlan plan_of(const M& m) {
  EncodePlan plan;
  Measure measure(&plan.lengths);
  fields(measure, m);
  plan.size = measure.total();
  return plan;
}

template <class M>
void write_of(const M& m, const EncodePlan& plan, std::uint8_t* out) {
  Writer writer(plan.lengths, out);
  fields(writer, m);
}

template <class M>
std::string encode_of(const M& m) {
  EncodePlan plan = plan_of(m);
  // The string is created at exactly the planned size, and Writer overwrites every byte of it.
  std::string out(plan.size, '\0');
  write_of(m, plan, reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

}  // namespace

namespace {

// Appends what `write` writes to a sink: in one pass through a small
// buffer, or measured and then written when it does not fit.
template <class Write>
void append_written(std::string& out, Write write) {
  // The buffer is on the stack. A message that fits costs one pass and no allocation for a plan.
  std::uint8_t buffer[1024];
  BoundedWriter small(buffer, buffer + sizeof buffer);
  write(small);
  // After an overflow the partial bytes are thrown away and `write` runs twice more. It must
  // therefore make identical calls each time.
  if (!small.overflowed()) {
    out.append(reinterpret_cast<const char*>(buffer), small.size());
    return;
  }
  EncodePlan plan;
  Measure measure(&plan.lengths);
  write(measure);
  // The new encoding goes directly after the bytes already in out. The resize zero-fills that
  // space, and the writer then overwrites all of it.
  const std::size_t at = out.size();
  out.resize(at + measure.total());
  Writer writer(plan.lengths, reinterpret_cast<std::uint8_t*>(out.data() + at));
  write(writer);
}

}  // namespace

void append_constraint_field(std::string& out, const Constraint& m) {
  // The field-4 key and length are wrapped around the constraint, so the result can be placed
  // directly in Instance::encoded_constraints.
  append_written(out, [&](auto& s) { s.message(kInstanceConstraints, [&] { fields(s, m); }); });
}

void append_encoding(std::string& out, const Constraint& m) {
  append_written(out, [&](auto& s) { fields(s, m); });
}

// These measure without keeping a plan, so the nested lengths are counted but not stored.
std::size_t encoded_length(const Instance& m) { return length_of(m); }
std::size_t encoded_length(const Function& m) { return length_of(m); }
std::size_t encoded_length(const Constraint& m) { return length_of(m); }
std::size_t encoded_length(const DecisionVariable& m) { return length_of(m); }

EncodePlan plan_encoding(const Instance& m) { return plan_of(m); }
EncodePlan plan_encoding(const Function& m) { return plan_of(m); }
EncodePlan plan_encoding(const Constraint& m) { return plan_of(m); }
EncodePlan plan_encoding(const DecisionVariable& m) { return plan_of(m); }

void write_encoding(const Instance& m, const EncodePlan& plan, std::uint8_t* out) { write_of(m, plan, out); }
void write_encoding(const Function& m, const EncodePlan& plan, std::uint8_t* out) { write_of(m, plan, out); }
void write_encoding(const Constraint& m, const EncodePlan& plan, std::uint8_t* out) { write_of(m, plan, out); }
void write_encoding(const DecisionVariable& m, const EncodePlan& plan, std::uint8_t* out) { write_of(m, plan, out); }

std::string encode(const Instance& m) { return encode_of(m); }
std::string encode(const Function& m) { return encode_of(m); }
std::string encode(const Constraint& m) { return encode_of(m); }
std::string encode(const DecisionVariable& m) { return encode_of(m); }

}  // namespace qeld::v1
