// The decoder. Each message has one function that maps its field numbers to
// the field readers; the loop around it reads keys, skips the fields the
// message does not define and stops at the first fault. Nesting is bounded
// by the budget (100 levels), so the recursion along messages and skipped
// groups is bounded too.
#include <cstring>

#include "protobuf/message/wire.hpp"

namespace tw::pb {

namespace {

// Each nested message, map entry and skipped group below the Header spends one unit; a reader
// asked to go deeper at zero fails rather than recursing further.
constexpr int kBudget = 100;

// Values of the low three key bits; 6 and 7 are undefined and key() rejects them.
enum WireType : std::uint32_t { Varint = 0, Fixed64 = 1, LengthDelimited = 2, StartGroup = 3, EndGroup = 4, Fixed32 = 5 };

// A decoded key: the low three bits of the key varint as wire type, the rest as field number.
struct Key {
  std::uint32_t field;
  std::uint32_t wire_type;
};

// What a field reader made of one field.
enum class Outcome : std::uint8_t { Read, Failed, Unknown };

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // Any non-ASCII lead byte fixes n, the count of continuation bytes, and [lo, hi], the range
    // allowed for the first continuation byte.
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 fall to the else branch, since they could only start overlong two-byte forms; so
    // do stray continuation bytes 80..BF and leads F5..FF.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      // E0 must be followed by A0..BF, else the form is overlong; ED by 80..9F, else it encodes a
      // surrogate U+D800..DFFF.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      // F0 needs 90..BF to rule out overlong four-byte forms; F4 needs 80..8F to stay at or below
      // U+10FFFF.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The sequence needs n + 1 bytes from p; fewer left means it is cut off. Example: C3 A9 gives
    // n = 1, needs two bytes, A9 lies in 80..BF, and p advances by 2.
    if (static_cast<std::size_t>(end - p) <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    // Only the first continuation byte has the narrowed range; the others just need the 10xxxxxx
    // form.
    for (std::size_t i = 2; i <= n; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += n + 1;
  }
  return true;
}

// Each merge overload maps one message's field numbers to the readers below; every failing path
// goes through fail(), so when a merge returns false, fault names the cause that decode() puts
// into its error.
class Decoder {
 public:
  // The first fault met; later ones cannot occur since decoding stops.
  const char* fault = nullptr;

  // A bounded view of the input: the whole of it for the Header, the
  // declared length for a nested message.
  struct Reader {
    const unsigned char* p;
    const unsigned char* end;
    // A sub-reader made by length_delimited() ends at its declared length, so a message loop stops
    // there and not at the end of the whole input.
    bool at_end() const noexcept { return p == end; }
  };

  // Returns false so a reader can return its result directly; only the cause is kept, not the
  // position.
  bool fail(const char* what) {
    fault = what;
    return false;
  }

  // Base-128, low group first: byte i adds its low seven bits shifted up by 7 * i, and a clear top
  // bit ends the number. Example: AC 02 gives 0x2C | (2 << 7) = 300.
  bool varint(Reader& r, std::uint64_t& out) {
    std::uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
      if (r.at_end()) return fail("varint cut off by the end of the input");
      unsigned char b = *r.p++;
      // Nine bytes already carry 63 bits, so the tenth may add only bit 63; any value above 1
      // there would not fit in 64 bits.
      if (i == 9 && b > 1) return fail("varint longer than 64 bits");
      v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if (b < 0x80) {
        out = v;
        return true;
      }
    }
    return fail("varint longer than ten bytes");
  }

  bool key(Reader& r, Key& out) {
    std::uint64_t k;
    if (!varint(r, k)) return false;
    // Checking the whole key against 32 bits keeps every field number below 2^29.
    if (k > 0xFFFFFFFFu) return fail("key above 32 bits");
    // Example: key byte 1A (26) gives wire type 2 and field 3.
    out.wire_type = static_cast<std::uint32_t>(k & 7);
    out.field = static_cast<std::uint32_t>(k >> 3);
    if (out.wire_type == 6 || out.wire_type == 7) return fail("wire type 6 or 7");
    if (out.field == 0) return fail("field number 0");
    return true;
  }

  bool length_delimited(Reader& r, Reader& out) {
    std::uint64_t len;
    if (!varint(r, len)) return false;
    // The length is compared with the bytes left before p moves, so a huge length cannot carry the
    // pointer past end. The sub-reader shares the input buffer, and r resumes right after the
    // payload.
    if (len > static_cast<std::uint64_t>(r.end - r.p)) return fail("length past the end of the input");
    out = Reader{r.p, r.p + len};
    r.p += len;
    return true;
  }

  // Fixed-width values are only ever skipped here: no field the merges define is read with this
  // wire type.
  bool fixed(Reader& r, std::size_t n) {
    if (static_cast<std::size_t>(r.end - r.p) < n) return fail("fixed-width value cut off");
    r.p += n;
    return true;
  }

  // Skips a field the message does not define; a group up to its own
  // end-group key, its contents one level deeper.
  bool skip(Reader& r, Key k, int budget) {
    // Checked before the wire type, so even an unknown scalar fails at zero budget; only groups
    // recurse, one unit deeper per nested group.
    if (budget <= 0) return fail("nesting budget exhausted");
    switch (k.wire_type) {
      case Varint: {
        std::uint64_t ignored;
        return varint(r, ignored);
      }
      case Fixed64: return fixed(r, 8);
      case LengthDelimited: {
        Reader ignored;
        return length_delimited(r, ignored);
      }
      case Fixed32: return fixed(r, 4);
      case StartGroup:
        while (true) {
          // A group must close with an end-group key for its own field number; running out of
          // input first is a fault.
          if (r.at_end()) return fail("group without its end");
          Key inner;
          if (!key(r, inner)) return false;
          if (inner.wire_type == EndGroup) {
            if (inner.field == k.field) return true;
            return fail("end-group key of another field");
          }
          if (!skip(r, inner, budget - 1)) return false;
        }
      // Only EndGroup can reach here, since key() has rejected 6 and 7; an end-group key not
      // consumed by an enclosing group skip has no group to close.
      default: return fail("end-group key without a group");
    }
  }

  // Reads every field of one message from `r`; `on_field` handles the
  // fields the message defines.
  template <class F>
  bool fields(Reader r, int budget, F&& on_field) {
    // r is taken by value, so each message loop owns its cursor while the readers it calls advance
    // it by reference.
    while (!r.at_end()) {
      codec_poll().tick();
      Key k;
      if (!key(r, k)) return false;
      // A reader that returns Unknown has not touched r, which still sits just after the key, so
      // skip() can consume the value by its wire type.
      Outcome o = on_field(r, k);
      if (o == Outcome::Failed) return false;
      if (o == Outcome::Unknown && !skip(r, k, budget)) return false;
    }
    return true;
  }

  // Field readers. Each checks the wire type its field comes with.
  Outcome result(bool ok) const noexcept { return ok ? Outcome::Read : Outcome::Failed; }

  Outcome u64(Reader& r, Key k, std::uint64_t& out) {
    // A scalar field seen several times simply overwrites out, so the last occurrence wins.
    if (k.wire_type != Varint) return result(fail("wrong wire type"));
    return result(varint(r, out));
  }
  Outcome present_u64(Reader& r, Key k, std::optional<std::uint64_t>& out) {
    std::uint64_t v;
    Outcome o = u64(r, k, v);
    // The optional is set only on a successful read, so a present zero stays distinct from
    // absence.
    if (o == Outcome::Read) out = v;
    return o;
  }
  // Enumerations and reference codes keep the low 32 bits, as a signed number.
  Outcome i32(Reader& r, Key k, std::int32_t& out) {
    std::uint64_t v;
    Outcome o = u64(r, k, v);
    // Truncate to 32 bits, then reinterpret as signed. Example: -1 arrives sign-extended as the
    // ten-byte varint of 2^64 - 1; its low 32 bits are FFFFFFFF, read back as -1.
    if (o == Outcome::Read) out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return o;
  }
  Outcome str(Reader& r, Key k, std::string& out) {
    if (k.wire_type != LengthDelimited) return result(fail("wrong wire type"));
    Reader bytes;
    if (!length_delimited(r, bytes)) return Outcome::Failed;
    std::string_view text(reinterpret_cast<const char*>(bytes.p), static_cast<std::size_t>(bytes.end - bytes.p));
    // Rejected before assignment, so out keeps its earlier value when the text is invalid; a valid
    // later occurrence replaces the earlier one.
    if (!valid_utf8(text)) return result(fail("string is not valid UTF-8"));
    out.assign(text);
    return Outcome::Read;
  }
  // A packed list, or one element of it with wire type 0.
  Outcome packed(Reader& r, Key k, NodeIds& out) {
    // Elements are appended, so several occurrences, packed or single, concatenate in input order;
    // an empty packed payload adds nothing.
    if (k.wire_type == Varint) {
      std::uint64_t v;
      if (!varint(r, v)) return Outcome::Failed;
      out.push_back(v);
      return Outcome::Read;
    }
    if (k.wire_type != LengthDelimited) return result(fail("wrong wire type"));
    Reader items;
    if (!length_delimited(r, items)) return Outcome::Failed;
    while (!items.at_end()) {
      codec_poll().tick();
      std::uint64_t v;
      if (!varint(items, v)) return Outcome::Failed;
      out.push_back(v);
    }
    return Outcome::Read;
  }
  // A nested message, merged into `out` (which starts as the default
  // message the first time).
  template <class M>
  Outcome message(Reader& r, Key k, int budget, M& out) {
    if (k.wire_type != LengthDelimited) return result(fail("wrong wire type"));
    // A zero budget fails before the length is read; the body is merged with one unit less.
    if (budget <= 0) return result(fail("nesting budget exhausted"));
    Reader body;
    if (!length_delimited(r, body)) return Outcome::Failed;
    return result(merge(body, budget - 1, out));
  }
  template <class M>
  Outcome optional_message(Reader& r, Key k, int budget, std::optional<M>& out) {
    if (k.wire_type != LengthDelimited) return result(fail("wrong wire type"));
    // The wire type is checked first so a mismatched field leaves no default message behind; a
    // second occurrence merges into the message already made.
    if (!out) out.emplace();
    return message(r, k, budget, *out);
  }
  template <class M>
  Outcome repeated_message(Reader& r, Key k, int budget, std::vector<M>& out) {
    if (k.wire_type != LengthDelimited) return result(fail("wrong wire type"));
    // Every occurrence appends a fresh default element, so separate occurrences are never merged
    // together.
    out.emplace_back();
    return message(r, k, budget, out.back());
  }
  // A oneof member: merged into the same member, or replacing another one.
  template <std::size_t I, class... Ts>
  Outcome oneof(Reader& r, Key k, int budget, std::variant<Ts...>& out) {
    if (k.wire_type != LengthDelimited) return result(fail("wrong wire type"));
    // Relies on the variant index equalling the field number: a different member, or none, is
    // replaced by a default member I, while the same member merges.
    if (out.index() != I) out.template emplace<I>();
    return message(r, k, budget, std::get<I>(out));
  }
  // A map entry, read as length-delimited whatever its key's wire type says;
  // it replaces an earlier entry of the same key.
  template <class V>
  Outcome map_entry(Reader& r, int budget, std::unordered_map<std::string, V>& out) {
    if (budget <= 0) return result(fail("nesting budget exhausted"));
    Reader body;
    if (!length_delimited(r, body)) return Outcome::Failed;
    std::string entry_key;
    // An entry that omits a field keeps the default: an absent key gives the empty string, an
    // absent value the default message, matching the encoder, which leaves out a default value.
    V value{};
    // The entry spends one level here and its value message another inside message().
    int inner = budget - 1;
    bool ok = fields(body, inner, [&](Reader& fr, Key fk) {
      switch (fk.field) {
        case 1: return str(fr, fk, entry_key);
        case 2: return message(fr, fk, inner, value);
        default: return Outcome::Unknown;
      }
    });
    if (!ok) return Outcome::Failed;
    // Only a fully read entry is stored; insert_or_assign makes the last entry for a key win.
    out.insert_or_assign(std::move(entry_key), std::move(value));
    return Outcome::Read;
  }

  // Every merge overload has this form: listed field numbers go to the reader of their declared
  // type, all others return Unknown and are skipped.
  bool merge(Reader r, int budget, NumberLit& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return i32(fr, k, m.type);
        case 2: return u64(fr, k, m.value);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, Placeholder& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return str(fr, k, m.name);
        case 2: return u64(fr, k, m.ndim);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, Bound& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return i32(fr, k, m.type);
        case 2: return u64(fr, k, m.bound_id);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, DecisionVar& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return i32(fr, k, m.type);
        case 2: return str(fr, k, m.name);
        case 3: return packed(fr, k, m.shape_ids);
        // Nested readers get this message's budget unchanged; message() takes the unit for the
        // level below.
        case 4: return optional_message(fr, k, budget, m.lower_bound);
        case 5: return optional_message(fr, k, budget, m.upper_bound);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, ArrayLength& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return i32(fr, k, m.type);
        case 2: return u64(fr, k, m.array_id);
        case 3: return u64(fr, k, m.axis);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, UnaryOp& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return i32(fr, k, m.kind);
        case 2: return u64(fr, k, m.operand_id);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, BinaryOp& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return i32(fr, k, m.kind);
        case 2: return u64(fr, k, m.left_id);
        case 3: return u64(fr, k, m.right_id);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, CommutativeOp& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return i32(fr, k, m.kind);
        case 2: return packed(fr, k, m.term_ids);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, Range& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return u64(fr, k, m.start_id);
        case 2: return u64(fr, k, m.end_id);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, Element& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return str(fr, k, m.name);
        case 2: return u64(fr, k, m.ndim);
        // The case label and the variant index are the same constant, so field 3 on the wire sets
        // member 3 of belong_to.
        case field::kBound: return oneof<field::kBound>(fr, k, budget, m.belong_to);
        case field::kRange: return oneof<field::kRange>(fr, k, budget, m.belong_to);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, Subscript& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return u64(fr, k, m.ndim);
        case 2: return i32(fr, k, m.type);
        case 3: return u64(fr, k, m.variable_id);
        case 4: return packed(fr, k, m.subscript_ids);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, Index& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return u64(fr, k, m.element_id);
        // The one scalar with presence: a zero condition id on the wire still sets the optional.
        case 2: return present_u64(fr, k, m.condition_id);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, ReductionOp& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return i32(fr, k, m.kind);
        case 2: return optional_message(fr, k, budget, m.index);
        case 3: return u64(fr, k, m.operand_id);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, ExprNode& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        // A node that names a second kind loses the first member; repeating the same kind merges
        // into it.
        case field::kNumberLit: return oneof<field::kNumberLit>(fr, k, budget, m.kind);
        case field::kPlaceholder: return oneof<field::kPlaceholder>(fr, k, budget, m.kind);
        case field::kDecisionVar: return oneof<field::kDecisionVar>(fr, k, budget, m.kind);
        case field::kArrayLength: return oneof<field::kArrayLength>(fr, k, budget, m.kind);
        case field::kUnaryOp: return oneof<field::kUnaryOp>(fr, k, budget, m.kind);
        case field::kBinaryOp: return oneof<field::kBinaryOp>(fr, k, budget, m.kind);
        case field::kCommutativeOp: return oneof<field::kCommutativeOp>(fr, k, budget, m.kind);
        case field::kElement: return oneof<field::kElement>(fr, k, budget, m.kind);
        case field::kSubscript: return oneof<field::kSubscript>(fr, k, budget, m.kind);
        case field::kReductionOp: return oneof<field::kReductionOp>(fr, k, budget, m.kind);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, Expr& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return str(fr, k, m.id);
        case 2: return u64(fr, k, m.root_id);
        case 3: return repeated_message(fr, k, budget, m.expr_nodes);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, ForallList& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return repeated_message(fr, k, budget, m.indices);
        case 2: return repeated_message(fr, k, budget, m.expr_nodes);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, Constraint& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return str(fr, k, m.id);
        case 2: return str(fr, k, m.name);
        case 3: return i32(fr, k, m.sense);
        case 4: return optional_message(fr, k, budget, m.left);
        case 5: return optional_message(fr, k, budget, m.right);
        case 6: return optional_message(fr, k, budget, m.forall_list);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, CustomPenaltyTerm& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return str(fr, k, m.id);
        case 2: return str(fr, k, m.name);
        case 3: return optional_message(fr, k, budget, m.term);
        case 4: return optional_message(fr, k, budget, m.forall_list);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, Problem& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return str(fr, k, m.id);
        case 2: return str(fr, k, m.name);
        case 3: return i32(fr, k, m.sense);
        case 4: return optional_message(fr, k, budget, m.objective_function);
        // Map fields pass no key to map_entry(), which reads whatever follows as a
        // length-delimited entry.
        case 5: return map_entry(fr, budget, m.constraints);
        case 6: return map_entry(fr, budget, m.custom_penalty_terms);
        default: return Outcome::Unknown;
      }
    });
  }
  bool merge(Reader r, int budget, Header& m) {
    return fields(r, budget, [&](Reader& fr, Key k) {
      switch (k.field) {
        case 1: return str(fr, k, m.id);
        case 2: return u64(fr, k, m.version);
        case field::kProblem: return oneof<field::kProblem>(fr, k, budget, m.body);
        case field::kConstraint: return oneof<field::kConstraint>(fr, k, budget, m.body);
        case field::kCustomPenaltyTerm: return oneof<field::kCustomPenaltyTerm>(fr, k, budget, m.body);
        case field::kExpr: return oneof<field::kExpr>(fr, k, budget, m.body);
        default: return Outcome::Unknown;
      }
    });
  }
};

}  // namespace

Result<Header> decode(std::string_view bytes) {
  Decoder d;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  Header header;
  // On failure the partly filled header is dropped and only the decoder's fault text reaches the
  // error.
  if (!d.merge(Decoder::Reader{p, p + bytes.size()}, kBudget, header))
    return Error::plain(std::string("invalid model message: ") + d.fault);
  return header;
}

}  // namespace tw::pb
