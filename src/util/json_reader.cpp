/*
 * Implements the pull reader, where every call moves one shared cursor pos_ over the text. peek
 * classifies the next value without consuming it; begin_array/next_element and
 * begin_object/next_key walk containers, and the read calls consume scalars. begin_array and
 * begin_object set first_, and the next next_element or next_key clears it, so each entry must be
 * read between those calls. Every failure goes through error(), which turns the cursor into a line
 * and column, so many paths step pos_ past the offending byte first. skip_value drives the same
 * calls with a stack of open brackets instead of recursion.
 */
#include "util/json_reader.hpp"

#include <charconv>
#include <cmath>

namespace tw::json {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Encodes one code point as one to four UTF-8 bytes: 0xE9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9. read_string passes at most 0x10FFFF, the largest value a surrogate pair
// yields.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The decimal exponent of the first significant digit of a valid non-zero
// JSON number token, saturated far beyond any double's range.
long decimal_exponent(std::string_view token) {
  // The token is already checked against the grammar, so only a leading sign needs skipping.
  std::size_t i = token[0] == '-' ? 1 : 0;
  long leading = 0;  // digits before the point, after leading zeros
  long zeros = 0;    // zeros after the point before the first significant digit
  bool significant = false;
  // Integer digits count from the first non-zero one, so a lone "0" adds nothing; "120.5" gives
  // leading 3.
  for (; i < token.size() && is_digit(token[i]); ++i) {
    if (token[i] != '0') significant = true;
    if (significant) ++leading;
  }
  // Fraction zeros count only while no significant digit has been seen: "0.0012" gives zeros 2.
  if (i < token.size() && token[i] == '.') {
    for (++i; i < token.size() && is_digit(token[i]); ++i) {
      if (!significant && token[i] == '0') ++zeros;
      else significant = true;
    }
  }
  long exponent = 0;
  // A valid token can only continue with an exponent here.
  if (i < token.size()) {  // 'e' or 'E'
    ++i;
    bool negative = token[i] == '-';
    if (token[i] == '-' || token[i] == '+') ++i;
    for (; i < token.size(); ++i)
      if (exponent < 1000000) exponent = exponent * 10 + (token[i] - '0');
    if (negative) exponent = -exponent;
  }
  // "120.5e-3" gives 3-1-3 = -1, as 0.1205 starts at 10^-1; "0.0012e5" gives -2-1+5 = 2, as it
  // equals 120.
  return (leading > 0 ? leading - 1 : -zeros - 1) + exponent;
}

}  // namespace

Error Reader::error(std::string message) const {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  message += " at line " + std::to_string(line) + " column " + std::to_string(pos_ - line_start);
  return Error::value(std::move(message));
}

Error Reader::invalid_length(std::size_t length, std::string_view expected) const {
  return error("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Error Reader::invalid_type(std::string_view expected) {
  // describe_next consumes the value it names, so the reported column lies after that value, not
  // at its start.
  std::string found = describe_next();
  return error("invalid type: " + found + ", expected " + std::string(expected));
}

void Reader::skip_space() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
}

Result<Kind> Reader::peek() {
  skip_space();
  // White space up to the end leaves no value, which is an error rather than an empty result.
  if (pos_ == text_.size()) return error("EOF while parsing a value");
  char c = text_[pos_];
  switch (c) {
    case 'n': return literal_kind("null", Kind::Null);
    case 't': return literal_kind("true", Kind::Bool);
    case 'f': return literal_kind("false", Kind::Bool);
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default: break;
  }
  // Any other byte, such as "+" or ".", starts no JSON value.
  if (c == '-' || is_digit(c)) return Kind::Number;
  // The bad byte is counted so the column points past it.
  ++pos_;
  return error("expected value");
}

Result<Kind> Reader::literal_kind(std::string_view word, Kind kind) {
  // Checked whole before its kind is reported, so a misspelt literal is a
  // syntax error rather than a value of the wrong type.
  if (text_.compare(pos_, word.size(), word) == 0) return kind;
  // expect_literal builds its error with the cursor at the mismatch, so the message points there;
  // the cursor is then put back so that peek consumes nothing.
  std::size_t start = pos_;
  Status s = expect_literal(word);
  pos_ = start;
  return s.ok() ? Result<Kind>(kind) : Result<Kind>(std::move(s).error());
}

Status Reader::begin_array() {
  skip_space();
  // Precondition: peek reported Array, so the byte at the cursor is "[".
  ++pos_;  // the "[" that peek() saw
  first_ = true;
  return ok_status();
}

Result<bool> Reader::next_element() {
  skip_space();
  // The flag is read and cleared on every call, so only the first call after begin_array skips the
  // comma check.
  bool first = first_;
  first_ = false;
  if (pos_ == text_.size()) return error("EOF while parsing a list");
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    return false;
  }
  // On the first call the cursor is left on the element for the caller to read; "[,1]" therefore
  // fails later in peek with "expected value".
  if (!first) {
    ++pos_;
    if (c != ',') return error("expected `,` or `]`");
    skip_space();
    // "[1,]" is refused here rather than being read as an ended array.
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return error("trailing comma");
    }
  }
  return true;
}

Status Reader::begin_object() {
  skip_space();
  ++pos_;  // the "{" that peek() saw
  first_ = true;
  return ok_status();
}

Result<std::optional<std::string>> Reader::next_key() {
  skip_space();
  // Same first-entry rule as next_element, for "{" ... "}".
  bool first = first_;
  first_ = false;
  if (pos_ == text_.size()) return error("EOF while parsing an object");
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    return std::optional<std::string>{};
  }
  if (!first) {
    ++pos_;
    if (c != ',') return error("expected `,` or `}`");
    skip_space();
    if (pos_ == text_.size()) return error("EOF while parsing an object");
    if (text_[pos_] == '}') {
      ++pos_;
      return error("trailing comma");
    }
  }
  // The cursor steps past the non-quote byte so the error column includes it.
  if (text_[pos_] != '"') {
    ++pos_;
    return error("key must be a string");
  }
  Result<std::string> key = read_string();
  if (!key.ok()) return std::move(key).error();
  skip_space();
  if (pos_ == text_.size()) return error("EOF while parsing an object");
  // The byte is consumed even when it is not ":", so the column counts it.
  if (text_[pos_++] != ':') return error("expected `:`");
  return std::optional<std::string>(std::move(key).value());
}

// Follows the JSON number grammar: an optional "-", then a lone "0" or digits, then an optional
// fraction and exponent, each needing at least one digit. The view points into text_ and lives
// only as long as that text.
Result<std::string_view> Reader::number_token(bool& integral) {
  std::size_t start = pos_;
  integral = true;
  auto digits = [&] {
    std::size_t from = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ > from;
  };
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '0') {
    ++pos_;
    // A leading zero followed by digits, as in "01", is refused.
    if (pos_ < text_.size() && is_digit(text_[pos_])) return error("invalid number");
  } else if (!digits()) {
    return error("invalid number");
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (!digits()) return error("invalid number");
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    // Any fraction or exponent makes the token non-integral, so "1e2" is not read as an integer.
    integral = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digits()) return error("invalid number");
  }
  return text_.substr(start, pos_ - start);
}

Result<double> Reader::read_f64() {
  Result<Kind> kind = peek();
  if (!kind.ok()) return std::move(kind).error();
  if (*kind != Kind::Number) return invalid_type("f64");
  bool integral = false;
  Result<std::string_view> token = number_token(integral);
  if (!token.ok()) return std::move(token).error();
  double value = 0.0;
  // from_chars rounds correctly, and reports a range error both for numbers
  // beyond the largest double and for those nearer zero than the smallest
  // subnormal; the latter read as a zero of their sign.
  auto res = std::from_chars(token->data(), token->data() + token->size(), value);
  // An out-of-range result leaves value unset, so the sign of the decimal exponent decides:
  // "1e400" gives 400 and is refused; "-1e-400" gives -400 and reads as -0.0.
  if (res.ec == std::errc::result_out_of_range) {
    if (decimal_exponent(*token) >= 0) return error("number out of range");
    return (*token)[0] == '-' ? -0.0 : 0.0;
  }
  return value;
}

Result<std::uint64_t> Reader::read_u64() {
  Result<Kind> kind = peek();
  if (!kind.ok()) return std::move(kind).error();
  if (*kind != Kind::Number) return invalid_type("u64");
  std::size_t start = pos_;
  bool integral = false;
  Result<std::string_view> token = number_token(integral);
  if (!token.ok()) return std::move(token).error();
  // The cursor goes back to the token start so that invalid_type names the whole token, as in
  // "floating point `1.0`"; a whole value written with a point is still refused.
  if (!integral) {
    pos_ = start;
    return invalid_type("u64");
  }
  if ((*token)[0] == '-') {
    // Only "-0" of the negative integers is accepted; "-5" is refused with the token quoted.
    if (*token == "-0") return std::uint64_t{0};
    return error("invalid value: integer `" + std::string(*token) + "`, expected u64");
  }
  std::uint64_t value = 0;
  auto res = std::from_chars(token->data(), token->data() + token->size(), value);
  // The token is a valid unsigned integer here, so a failure means it exceeds 2^64-1, as
  // "18446744073709551616" does.
  if (res.ec != std::errc{}) return error("invalid value: integer `" + std::string(*token) + "`, expected u64");
  return value;
}

Result<std::optional<double>> Reader::read_optional_f64() {
  Result<Kind> kind = peek();
  if (!kind.ok()) return std::move(kind).error();
  if (*kind == Kind::Null) {
    // peek has already checked the whole word, so this only consumes it.
    if (Status s = expect_literal("null"); !s.ok()) return std::move(s).error();
    return std::optional<double>{};
  }
  if (*kind != Kind::Number) return invalid_type("f64");
  // read_f64 peeks again, which consumes nothing.
  Result<double> value = read_f64();
  if (!value.ok()) return std::move(value).error();
  return std::optional<double>(*value);
}

Status Reader::expect_literal(std::string_view word) {
  for (char c : word) {
    if (pos_ == text_.size()) return error("EOF while parsing a value");
    // The cursor moves past a mismatching byte too, so the error column includes it.
    if (text_[pos_++] != c) return error("expected ident");
  }
  return ok_status();
}

Result<std::string> Reader::read_string() {
  Result<Kind> kind = peek();
  if (!kind.ok()) return std::move(kind).error();
  if (*kind != Kind::String) return invalid_type("a string");
  ++pos_;
  std::string out;
  // Reads exactly four hex digits of either case: "00e9" gives 0xE9.
  auto hex4 = [&](std::uint32_t& cp) -> Status {
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ == text_.size()) return error("EOF while parsing a string");
      char h = text_[pos_++];
      cp <<= 4;
      if (is_digit(h)) cp |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') cp |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') cp |= static_cast<std::uint32_t>(h - 'A' + 10);
      else return error("invalid escape");
    }
    return ok_status();
  };
  while (true) {
    if (pos_ == text_.size()) return error("EOF while parsing a string");
    char c = text_[pos_++];
    if (c == '"') return out;
    // Raw bytes below 0x20 must be escaped; every other byte that is not "\\" or a quote is copied
    // as it stands.
    if (static_cast<unsigned char>(c) < 0x20) return error("control character (\\u0000-\\u001F) found while parsing a string");
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos_ == text_.size()) return error("EOF while parsing a string");
    char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t cp = 0;
        if (Status s = hex4(cp); !s.ok()) return std::move(s).error();
        // A low surrogate may only follow a high one.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
            return error("lone leading surrogate in hex escape");
          pos_ += 2;
          std::uint32_t low = 0;
          if (Status s = hex4(low); !s.ok()) return std::move(s).error();
          if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      // Any other escaped character, such as "\x", is refused.
      default: return error("invalid escape");
    }
  }
}

Status Reader::skip_value() {
  // Open arrays and objects are counted, not recursed into; the grammar of
  // each is still checked, entry by entry.
  std::string open;  // "[" or "{" per level
  while (true) {
    Result<Kind> kind = peek();
    if (!kind.ok()) return std::move(kind).error();
    switch (*kind) {
      case Kind::Null:
        if (Status s = expect_literal("null"); !s.ok()) return s;
        break;
      case Kind::Bool:
        // peek checked the whole literal, so the first byte tells which word it is.
        if (Status s = expect_literal(text_[pos_] == 't' ? "true" : "false"); !s.ok()) return s;
        break;
      case Kind::Number: {
        bool integral = false;
        if (Result<std::string_view> t = number_token(integral); !t.ok()) return std::move(t).error();
        break;
      }
      case Kind::String:
        if (Result<std::string> t = read_string(); !t.ok()) return std::move(t).error();
        break;
      case Kind::Array:
        if (Status s = begin_array(); !s.ok()) return s;
        open += '[';
        break;
      case Kind::Object:
        if (Status s = begin_object(); !s.ok()) return s;
        open += '{';
        break;
    }
    // Close what is complete, then stand before the next value.
    while (!open.empty()) {
      if (open.back() == '[') {
        Result<bool> more = next_element();
        if (!more.ok()) return std::move(more).error();
        if (*more) break;
      } else {
        Result<std::optional<std::string>> key = next_key();
        if (!key.ok()) return std::move(key).error();
        if (*key) break;
      }
      open.pop_back();
    }
    // A scalar at the top level finishes after one pass.
    if (open.empty()) return ok_status();
  }
}

Status Reader::finish() {
  skip_space();
  if (pos_ != text_.size()) {
    // The first trailing byte is counted so the column points past it.
    ++pos_;
    return error("trailing characters");
  }
  return ok_status();
}

// Consumes the value's first token: strings and numbers whole, a literal word when it matches and
// otherwise one byte, and only the opening bracket of a container.
std::string Reader::describe_next() {
  skip_space();
  if (pos_ == text_.size()) return "end of input";
  char c = text_[pos_];
  std::size_t start = pos_;
  std::string found;
  if (c == '"') {
    Result<std::string> s = read_string();
    // A string that fails to read is named only "string"; its own error is dropped.
    found = s.ok() ? "string \"" + *s + "\"" : "string";
  } else if (c == '-' || is_digit(c)) {
    bool integral = false;
    Result<std::string_view> t = number_token(integral);
    found = t.ok() ? (integral ? "integer `" : "floating point `") + std::string(*t) + "`" : "number";
  } else if (c == 'n') {
    found = "null";
    pos_ += text_.compare(pos_, 4, "null") == 0 ? 4 : 1;
  } else if (c == 't' || c == 'f') {
    std::string_view word = c == 't' ? "true" : "false";
    found = "boolean `" + std::string(word) + "`";
    pos_ += text_.compare(pos_, word.size(), word) == 0 ? word.size() : 1;
  } else if (c == '[') {
    found = "sequence";
    ++pos_;
  } else if (c == '{') {
    found = "map";
    ++pos_;
  } else {
    found = "unexpected character";
    ++pos_;
  }
  if (pos_ < start) pos_ = start;
  return found;
}

// Values are appended as they are read, so on failure those before the bad element stay in out.
Status read_u64_array(Reader& r, std::vector<std::uint64_t>& out) {
  return read_array(r, "a sequence", [&]() -> Status {
    Result<std::uint64_t> v = r.read_u64();
    if (!v.ok()) return std::move(v).error();
    out.push_back(*v);
    return ok_status();
  });
}

Status read_f64_array(Reader& r, std::vector<double>& out) {
  return read_array(r, "a sequence", [&]() -> Status {
    Result<double> v = r.read_f64();
    if (!v.ok()) return std::move(v).error();
    out.push_back(*v);
    return ok_status();
  });
}

}  // namespace tw::json
