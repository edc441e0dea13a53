#pragma once
// The binary form of the model format: proto3 wire encoding with every open
// choice fixed, so that the same message always gives the same bytes and
// only bytes of the stated form decode.
//
// Encoding: fields in field-number order; zero scalars, empty strings and
// empty packed lists left out; present messages written even when empty;
// enumerations sign-extended (a negative one takes ten bytes); a map entry
// leaves out its value when that equals the default message.
//
// Decoding is strict about the form (key range, wire types, varint length,
// lengths past the input, UTF-8, a nesting budget of 100) and lenient where
// proto3 readers are: last scalar wins, repeated singular messages merge,
// a oneof member replaces another, map entries replace by key, unknown
// fields are skipped, packed lists take elements one by one too, and a map
// field is read as a length-delimited entry whatever its key's wire type.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "protobuf/message/message.hpp"
#include "util/interrupt.hpp"

namespace tw::pb {

// The encoded length of a message, without its own key and length prefix.
std::size_t encoded_length(const Header& m);
std::size_t encoded_length(const Problem& m);
std::size_t encoded_length(const Constraint& m);
std::size_t encoded_length(const CustomPenaltyTerm& m);
std::size_t encoded_length(const ForallList& m);
std::size_t encoded_length(const Expr& m);
std::size_t encoded_length(const ExprNode& m);

// The output buffer could not take the message; nothing was written.
struct CapacityShortfall {
  std::size_t required;
  std::size_t remaining;
};

// Appends the encoding of `header` to `out`, which may hold at most
// `capacity` bytes in all.
std::optional<CapacityShortfall> encode(const Header& header, std::string& out,
                                        std::size_t capacity = std::numeric_limits<std::size_t>::max());

// The countdown that writing and reading tick once a node, a field or a
// packed item. One serves every list and body of a call, so a problem of a
// million small constraints is stopped as soon as one large tree.
inline InterruptPoll& codec_poll() {
  static InterruptPoll countdown;
  return countdown;
}

// The one Header that the bytes encode, read to their end. The error's text
// names the fault; callers report their own message.
Result<Header> decode(std::string_view bytes);

}  // namespace tw::pb
