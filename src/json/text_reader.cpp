/*
 * Implements the JSON text reader's scanning steps: literals, strings with escapes and UTF-8
 * checks, numbers kept as unsigned, signed or double, and whole values either built into a Value
 * or only checked. Walk drives both value forms with a stack of open containers, so nesting costs
 * no call stack; each counted container takes a level through enter(), and leave() or Walk's
 * destructor gives it back. Errors are positioned as they are made: error() points at the last
 * consumed byte, peek_error() at the byte under the cursor, and fix_position() fills in errors
 * that came without one. refuse_repeated_member and count_elements look ahead on a copy of the
 * reader, so its own cursor moves only when a repeated member is found.
 */
#include "json/text_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <unicode/utf8.h>

namespace tolvik::json {

namespace {

// Each text here becomes an Error's message as it stands; the line and column are added
// separately.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kControlChar =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
constexpr std::string_view kInvalidUtf8 = "invalid unicode code point";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Value of one hex digit of either case, or -1 for any other byte, which parse_escape turns into
// an invalid escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends cp as one to four UTF-8 bytes chosen by its range: 0xE9 is below 0x800 and gives 0xC3
// (0xC0 | 0xE9 >> 6) then 0xA9 (0x80 | 0xE9 & 0x3F). The only caller here passes code points up to
// 0x10FFFF that are not surrogates.
void push_utf8(std::string& out, std::uint32_t cp) {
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

}  // namespace

// Uses the same words describe() uses for a parsed value of that kind; the final return is reached
// only by a kind outside the enum.
std::string Number::describe() const {
  switch (kind) {
    case Kind::Unsigned:
      return describe_unsigned(u);
    case Kind::Signed:
      return describe_signed(i);
    case Kind::Float:
      return describe_float(f);
  }
  return {};
}

// A non-negative signed integer is described as unsigned, so 5 reads "integer `5`" however it was
// stored; a discarded value falls through to "null".
std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return describe_bool(v.get<bool>());
    case Value::value_t::number_integer: {
      auto i = v.get<std::int64_t>();
      return i < 0 ? describe_signed(i) : describe_unsigned(static_cast<std::uint64_t>(i));
    }
    case Value::value_t::number_unsigned:
      return describe_unsigned(v.get<std::uint64_t>());
    case Value::value_t::number_float:
      return describe_float(v.get<double>());
    case Value::value_t::string:
      return describe_string(v.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    case Value::value_t::binary:
      return "byte array";
    case Value::value_t::discarded:
      break;
  }
  return "null";
}

TextReader::Position TextReader::position_of(std::size_t i) const {
  i = std::min(i, text_.size());
  std::string_view before = text_.substr(0, i);
  auto nl = before.rfind('\n');
  std::size_t start_of_line = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t line = 1 + static_cast<std::size_t>(
                             std::count(before.begin(), before.begin() + start_of_line, '\n'));
  return {line, i - start_of_line};
}

std::optional<char> TextReader::peek() const {
  if (index_ < text_.size()) return text_[index_];
  return std::nullopt;
}

std::optional<char> TextReader::next_char() {
  if (index_ < text_.size()) return text_[index_++];
  return std::nullopt;
}

// Positions the error at index_, which after next_char() names the byte just consumed.
Error TextReader::error(std::string_view message) const {
  auto p = position_of(index_);
  return {std::string(message), p.line, p.column};
}

// Positions the error one byte further, at the byte peek() would return, clamped to the end of the
// text.
Error TextReader::peek_error(std::string_view message) const {
  auto p = position_of(std::min(text_.size(), index_ + 1));
  return {std::string(message), p.line, p.column};
}

// A line of 0 marks an error made without a position (a codec's, say); an error that already has a
// line keeps it, so the first position given wins.
Error TextReader::fix_position(Error err) const {
  if (err.line != 0) return err;
  auto p = position_of(index_);
  err.line = p.line;
  err.column = p.column;
  return err;
}

// Matches the rest of a literal whose first byte the caller consumed: a short text gives the EOF
// error, and a wrong byte gives `expected ident` positioned on that byte.
std::optional<Error> TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    auto c = next_char();
    if (!c) return error(kEofValue);
    if (*c != expected) return error(kExpectedIdent);
  }
  return std::nullopt;
}

// Builds the invalid type error for whatever value comes. Arrays and objects are named without
// being read. A scalar is parsed so it can be described, which moves the reader past it. A
// malformed scalar reports its own syntax error instead.
Error TextReader::peek_invalid_type(std::string_view expected) {
  char c = peek().value_or('\0');
  if (c == '[') return fix_position(invalid_type("sequence", expected));
  if (c == '{') return fix_position(invalid_type("map", expected));
  Value found;
  if (auto e = parse_scalar<true>(c, found)) return *e;
  return fix_position(invalid_type(describe(found), expected));
}

// Reads the literal, string or number that starts with c, which is not yet consumed; with Keep
// false it only checks the text and leaves out untouched.
template <bool Keep>
std::optional<Error> TextReader::parse_scalar(char c, Value& out) {
  auto keep = [&out](auto v) {
    if constexpr (Keep) out = v;
  };
  switch (c) {
    case 'n':
      eat_char();
      if (auto e = parse_ident("ull")) return e;
      keep(nullptr);
      return std::nullopt;
    case 't':
      eat_char();
      if (auto e = parse_ident("rue")) return e;
      keep(true);
      return std::nullopt;
    case 'f':
      eat_char();
      if (auto e = parse_ident("alse")) return e;
      keep(false);
      return std::nullopt;
    case '"': {
      eat_char();
      std::string str;
      if (auto e = read_str<Keep>(str)) return e;
      if constexpr (Keep) out = std::move(str);
      return std::nullopt;
    }
    default:
      break;
  }
  // Anything else, including the '\0' that stands for the end of text, cannot start a value.
  if (c != '-' && !is_digit(c)) return peek_error(kExpectedValue);
  const bool positive = c != '-';
  if (!positive) eat_char();
  auto n = parse_integer(positive);
  if (!n) return n.error();
  switch (n->kind) {
    case Number::Kind::Unsigned:
      keep(n->u);
      break;
    case Number::Kind::Signed:
      keep(n->i);
      break;
    case Number::Kind::Float:
      keep(n->f);
      break;
  }
  return std::nullopt;
}

std::optional<Error> TextReader::parse_escape(std::string* out) {
  auto c = next_char();
  if (!c) return error(kEofString);
  auto put = [&](char ch) {
    if (out) *out += ch;
  };
  switch (*c) {
    case '"':
      put('"');
      break;
    case '\\':
      put('\\');
      break;
    case '/':
      put('/');
      break;
    case 'b':
      put('\b');
      break;
    case 'f':
      put('\f');
      break;
    case 'n':
      put('\n');
      break;
    case 'r':
      put('\r');
      break;
    case 't':
      put('\t');
      break;
    case 'u': {
      auto hex4 = [&]() -> Result<std::uint32_t> {
        // Fewer than four bytes left: the cursor moves to the end, so the EOF error points there.
        if (index_ + 4 > text_.size()) {
          index_ = text_.size();
          return std::unexpected(error(kEofString));
        }
        std::uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
          int v = hex_value(text_[index_]);
          ++index_;
          if (v < 0) return std::unexpected(error(kInvalidEscape));
          n = (n << 4) | static_cast<std::uint32_t>(v);
        }
        return n;
      };
      auto n = hex4();
      if (!n) return n.error();
      std::uint32_t cp = *n;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return error(kLoneSurrogate);
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (peek() != '\\') {
          if (!peek()) return error(kEofString);
          eat_char();
          return error(kUnexpectedEndOfHex);
        }
        eat_char();
        if (peek() != 'u') {
          if (!peek()) return error(kEofString);
          eat_char();
          return error(kUnexpectedEndOfHex);
        }
        eat_char();
        auto n2 = hex4();
        if (!n2) return n2.error();
        if (*n2 < 0xDC00 || *n2 > 0xDFFF) return error(kLoneSurrogate);
        cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000;
      }
      if (out) push_utf8(*out, cp);
      break;
    }
    default:
      return error(kInvalidEscape);
  }
  return std::nullopt;
}

// Advances over bytes a string copies unchanged: ASCII other than quote, backslash and control
// bytes, and well-formed multi-byte UTF-8 checked with ICU's U8_NEXT. Returns false on a malformed
// sequence, with index_ left at its first byte. Returns true when it stops at a byte that needs
// handling or at the end.
bool TextReader::skip_plain() {
  const std::size_t n = text_.size();
  while (index_ < n) {
    unsigned char c = static_cast<unsigned char>(text_[index_]);
    if (c < 0x80) {
      if (c == '"' || c == '\\' || c < 0x20) return true;
      ++index_;
      continue;
    }
    std::size_t i = index_;
    UChar32 cp;
    U8_NEXT(text_.data(), i, n, cp);
    if (cp < 0) return false;
    index_ = i;
  }
  return true;
}

// Reads a string body after its opening quote, up to and including the closing quote, appending
// each plain run in one piece; with Keep false it only checks. It fails on malformed UTF-8, on the
// end of text, or on a raw control byte.
template <bool Keep>
std::optional<Error> TextReader::read_str(std::string& out) {
  while (true) {
    std::size_t start = index_;
    if (!skip_plain()) return error(kInvalidUtf8);
    if constexpr (Keep) out.append(text_, start, index_ - start);
    if (index_ >= text_.size()) return error(kEofString);
    char c = text_[index_];
    if (c == '"') {
      ++index_;
      return std::nullopt;
    }
    if (c == '\\') {
      ++index_;
      if (auto e = parse_escape(Keep ? &out : nullptr)) return e;
      continue;
    }
    return error(kControlChar);
  }
}

Result<std::string> TextReader::parse_str() {
  std::string out;
  if (auto e = read_str<true>(out)) return std::unexpected(*e);
  return out;
}

// Unlike the overload that returns a string, this one appends to out, so a caller reusing a buffer
// clears it first.
std::optional<Error> TextReader::parse_str(std::string& out) { return read_str<true>(out); }

// Reads an integer after any minus sign, which the caller has already consumed; start is moved
// back one byte so the sign belongs to the lexeme to_float converts. A 0 followed by another
// digit, as in 01, is refused.
Result<Number> TextReader::parse_integer(bool positive) {
  std::size_t start = positive ? index_ : index_ - 1;
  auto c = next_char();
  if (!c) return std::unexpected(error(kEofValue));
  if (*c == '0') {
    if (is_digit(peek().value_or('\0'))) return std::unexpected(peek_error(kInvalidNumber));
    return parse_number(positive, 0, start);
  }
  if (!is_digit(*c)) return std::unexpected(error(kInvalidNumber));
  std::uint64_t significand = static_cast<std::uint64_t>(*c - '0');
  while (is_digit(peek().value_or('\0'))) {
    std::uint64_t digit = static_cast<std::uint64_t>(*peek() - '0');
    // Tests for overflow before multiplying. With significand 1844674407370955161 and digit 5,
    // (18446744073709551615 - 5) / 10 = 1844674407370955161 is not exceeded, so the result is
    // UINT64_MAX. With digit 6 the bound drops to 1844674407370955160 and the number becomes a
    // double.
    if (significand > (UINT64_MAX - digit) / 10) {
      // Too long for 64 bits: the rest of the integer and any fraction make a double.
      while (is_digit(peek().value_or('\0'))) eat_char();
      return parse_float_tail(positive, start);
    }
    eat_char();
    significand = significand * 10 + digit;
  }
  return parse_number(positive, significand, start);
}

// Finishes a number whose integer part has been read: a following fraction or exponent makes it a
// double; otherwise a positive number stays unsigned.
Result<Number> TextReader::parse_number(bool positive, std::uint64_t significand,
                                        std::size_t start) {
  char c = peek().value_or('\0');
  if (c == '.' || c == 'e' || c == 'E') return parse_float_tail(positive, start);
  Number n;
  if (positive) {
    n.kind = Number::Kind::Unsigned;
    n.u = significand;
    return n;
  }
  // 0 - significand wraps modulo 2^64, and the conversion keeps those bits. 5 gives -5, and 2^63
  // gives INT64_MIN, which stays signed. 0 gives 0 and 2^63 + 1 gives 2^63 - 1; both are
  // non-negative, so they become doubles (-0.0 and about -9.22e18).
  std::int64_t neg = static_cast<std::int64_t>(0 - significand);
  if (neg >= 0) {
    // "-0" and values below the signed range become doubles.
    n.kind = Number::Kind::Float;
    n.f = -static_cast<double>(significand);
  } else {
    n.kind = Number::Kind::Signed;
    n.i = neg;
  }
  return n;
}

// Checks only the syntax of the fraction and the exponent, then converts the whole lexeme from
// start. A dot needs at least one digit: "1." at the end is EOF, and "1.x" is invalid. An exponent
// needs an optional sign and at least one digit.
Result<Number> TextReader::parse_float_tail(bool positive, std::size_t start) {
  if (peek() == '.') {
    eat_char();
    bool any = false;
    while (is_digit(peek().value_or('\0'))) {
      eat_char();
      any = true;
    }
    if (!any) {
      if (peek()) return std::unexpected(peek_error(kInvalidNumber));
      return std::unexpected(peek_error(kEofValue));
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    eat_char();
    if (peek() == '+' || peek() == '-') eat_char();
    auto c = next_char();
    if (!c) return std::unexpected(error(kEofValue));
    if (!is_digit(*c)) return std::unexpected(error(kInvalidNumber));
    while (is_digit(peek().value_or('\0'))) eat_char();
  }
  return to_float(positive, start);
}

// Converts the lexeme, sign included, with from_chars. A value a double cannot hold comes back as
// out of range, and the branch below tells overflow from underflow; any other value is the nearest
// double.
Result<Number> TextReader::to_float(bool positive, std::size_t start) {
  std::string_view lexeme = text_.substr(start, index_ - start);
  double v = 0;
  auto res = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal exponent of the first significant digit.
    std::string_view body = positive ? lexeme : lexeme.substr(1);
    auto epos = body.find_first_of("eE");
    std::string_view mant = body.substr(0, epos);
    long long exp10 = 0;
    if (epos != std::string_view::npos) {
      std::string_view es = body.substr(epos + 1);
      bool neg = !es.empty() && es[0] == '-';
      if (!es.empty() && (es[0] == '-' || es[0] == '+')) es.remove_prefix(1);
      // The exponent saturates at 1e9, so a long run of exponent digits cannot overflow exp10 or
      // the sum below.
      for (char d : es) exp10 = std::min<long long>(exp10 * 10 + (d - '0'), 1'000'000'000LL);
      if (neg) exp10 = -exp10;
    }
    // magnitude counts the integer digits after leading zeros ("120" gives 3), or, with a zero
    // integer part, minus the fraction's leading zeros ("0.001" gives -2). Then 1e400 gives 1 +
    // 400 > 0, which is out of range, while -0.001e-400 gives -402 and reads as -0.0.
    auto dot = mant.find('.');
    std::string_view ip = mant.substr(0, dot);
    auto first_nz = ip.find_first_not_of('0');
    long long magnitude;
    if (first_nz != std::string_view::npos) {
      magnitude = static_cast<long long>(ip.size() - first_nz);
    } else {
      std::string_view fp = dot == std::string_view::npos ? "" : mant.substr(dot + 1);
      auto nz = fp.find_first_not_of('0');
      magnitude = nz == std::string_view::npos ? -1'000'000'000LL : -static_cast<long long>(nz);
    }
    if (magnitude + exp10 > 0) return std::unexpected(error(kNumberOutOfRange));
    v = positive ? 0.0 : -0.0;
  }
  Number n;
  n.kind = Number::Kind::Float;
  n.f = v;
  return n;
}

// Maps a structural fault to its message, positioned at the byte under the cursor; RecursionLimit
// leaves the switch and reaches the last message.
Error TextReader::fault(Fault f) const {
  switch (f) {
    case Fault::EofValue:
      return peek_error(kEofValue);
    case Fault::EofList:
      return peek_error(kEofList);
    case Fault::EofObject:
      return peek_error(kEofObject);
    case Fault::ListCommaOrEnd:
      return peek_error(kExpectedListCommaOrEnd);
    case Fault::ObjectCommaOrEnd:
      return peek_error(kExpectedObjectCommaOrEnd);
    case Fault::TrailingComma:
      return peek_error(kTrailingComma);
    case Fault::KeyMustBeString:
      return peek_error(kKeyMustBeString);
    case Fault::RecursionLimit:
      break;
  }
  return peek_error(kRecursionLimit);
}

// After a member key: at the end of text the object is unfinished; otherwise the byte found is not
// a colon.
Error TextReader::colon_fault() const { return peek_error(peek() ? kExpectedColon : kEofObject); }

// Names what follows where the container closed by `close` should end. End of text means an
// unfinished list or object. A comma in an object, or a comma then `]` in an array, is a trailing
// comma. Anything else is trailing characters: in "[1,2]" checked after 1, the comma is consumed
// and the 2 is reported.
Error TextReader::end_fault(char close) {
  const bool array = close == ']';
  auto c = parse_whitespace();
  if (!c) return fault(array ? Fault::EofList : Fault::EofObject);
  if (*c == ',') {
    if (!array) return fault(Fault::TrailingComma);
    eat_char();
    if (parse_whitespace() == ']') return fault(Fault::TrailingComma);
  }
  return peek_error(kTrailingCharacters);
}

// Like map_next, but also reads the key, since map_next leaves the cursor past the key's opening
// quote; an empty optional means the object has closed.
Result<std::optional<std::string>> TextReader::map_next_key(bool& first) {
  auto more = map_next(first);
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<std::string>{};
  auto key = parse_str();
  if (!key) return std::unexpected(key.error());
  return std::optional<std::string>(std::move(*key));
}

// Only white space may follow a whole value; the first other byte gives the error's position.
std::optional<Error> TextReader::end() {
  if (parse_whitespace()) return peek_error(kTrailingCharacters);
  return std::nullopt;
}

// The containers are kept on a stack of their own, so a skipped value of any depth costs no
// call stack; a built one is limited to 127 levels like any value that is counted.
template <bool Build>
class TextReader::Walk {
 public:
  // `out`: where the value is built (unused when it is only checked).
  Walk(TextReader& r, Value& out) : r_(r), out_(out), counted_(Build || r.limit_skipped_depth_) {}
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  // Containers left open by an error give their levels back.
  ~Walk() {
    if (counted_) r_.remaining_depth_ += static_cast<int>(open_.size());
  }

  // Alternates starting a value with closing whatever ends after it; the walk is over once no
  // container is open, so a top-level scalar takes one round.
  std::optional<Error> run() {
    while (true) {
      if (auto e = start_value()) return e;
      auto more = next_value();
      if (!more) return more.error();
      if (!*more) return std::nullopt;
    }
  }

 private:
  // built points into the value under construction. It stays valid because values are only added
  // to the innermost open container, so no outer container changes while this one is open.
  struct Container {
    Value* built;  // null when only checked
    bool object;
    bool first = true;
  };

  // A scalar whole, or the opening of an array or object.
  [[gnu::always_inline]] std::optional<Error> start_value() {
    auto c = r_.parse_whitespace();
    if (!c) return r_.peek_error(kEofValue);
    if (*c == '[' || *c == '{') return open(*c == '{');
    if constexpr (!Build) {
      return r_.parse_scalar<false>(*c, out_);
    } else {
      Value v;
      if (auto e = r_.parse_scalar<true>(*c, v)) return e;
      place(std::move(v));
      return std::nullopt;
    }
  }

  // enter() runs before the bracket is consumed, so a recursion limit error points at that
  // bracket. The new empty container is placed in its parent first, and its address is kept for
  // its own elements.
  std::optional<Error> open(bool object) {
    if (counted_) {
      if (auto e = r_.enter()) return e;
    }
    r_.eat_char();
    Value* built = nullptr;
    if constexpr (Build) built = place(object ? Value::object() : Value::array());
    open_.push_back({built, object});
    return std::nullopt;
  }

  // Closes the containers that end here; true when another element or member value follows.
  [[gnu::always_inline]] Result<bool> next_value() {
    // Closes in one call every container that ends here: in [[1]] after the 1, both brackets are
    // consumed and the stack empties. map_next and seq_next return false with the closing byte
    // unconsumed, hence the eat_char.
    while (!open_.empty()) {
      Container& c = open_.back();
      auto more = c.object ? r_.map_next(c.first) : r_.seq_next(c.first);
      if (!more) return more;
      if (*more) {
        if (c.object) {
          if (auto e = member_key()) return std::unexpected(*e);
        }
        return true;
      }
      r_.eat_char();
      if (counted_) r_.leave();
      open_.pop_back();
    }
    return false;
  }

  // A member's key, after its opening quote, and the colon after it.
  std::optional<Error> member_key() {
    // One key buffer serves every member; with Build false the key is checked but not kept.
    key_.clear();
    if (auto e = r_.read_str<Build>(key_)) return e;
    return r_.parse_object_colon();
  }

  // Puts a built value where it belongs: the top, an array's end, or the member named key_
  // (replacing an earlier one of that name).
  Value* place(Value v) {
    if (open_.empty()) {
      out_ = std::move(v);
      return &out_;
    }
    Value& container = *open_.back().built;
    if (!open_.back().object) {
      container.push_back(std::move(v));
      return &container.back();
    }
    // operator[] creates the member or returns the existing one, so a repeated name keeps its last
    // value; key_ can be moved because the next member clears it.
    Value& slot = container[std::move(key_)];
    slot = std::move(v);
    return &slot;
  }

  TextReader& r_;
  Value& out_;
  const bool counted_;
  std::vector<Container> open_;
  std::string key_;
};

Result<Value> TextReader::parse_value() {
  Value v;
  if (auto e = Walk<true>(*this, v).run()) return std::unexpected(*e);
  return v;
}

// Checks a value and passes over it without building it; its depth counts toward the limit only
// when limit_skipped_depth_ is set.
std::optional<Error> TextReader::ignore_value() {
  Value unused;
  return Walk<false>(*this, unused).run();
}

// When an object comes, scans its top-level keys on a copy of the reader, comparing each with
// every earlier one. A syntax error ends the scan without an error and is left for the real read
// to report. On a repeated key the real reader skips the whole object, so the error is positioned
// at its end, unless skipping meets a syntax error, which is then returned.
std::optional<Error> TextReader::refuse_repeated_member() {
  if (parse_whitespace() != '{') return std::nullopt;
  TextReader probe = *this;
  probe.eat_char();
  bool first = true;
  std::vector<std::string> keys;
  while (true) {
    auto key = probe.map_next_key(first);
    if (!key || !*key) return std::nullopt;
    if (std::find(keys.begin(), keys.end(), **key) != keys.end()) {
      if (auto skipped = ignore_value()) return skipped;
      return fix_position(duplicate_field(**key));
    }
    keys.push_back(std::move(**key));
    if (probe.parse_object_colon() || probe.ignore_value()) return std::nullopt;
  }
}

// Counts the elements of the array that comes, on a copy so this reader does not move; a non-array
// and any syntax error both give 0, the same count as an empty array.
std::size_t TextReader::count_elements() const {
  TextReader r = *this;
  if (r.parse_whitespace() != '[') return 0;
  r.eat_char();
  std::size_t n = 0;
  bool first = true;
  while (true) {
    auto more = r.seq_next(first);
    if (!more) return 0;
    if (!*more) return n;
    if (r.ignore_value()) return 0;
    ++n;
  }
}

}  // namespace tolvik::json
