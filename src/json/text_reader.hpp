// A reader over JSON text that keeps the standard reader's behaviour exactly: where it stops,
// which message it gives, and the " at line L column C" position (columns count bytes).
// JSON text is UTF-8: a string holding an invalid sequence is a syntax error like the others.
// Codecs drive it step by step, so one record description serves text and parsed values alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/error.hpp"

namespace tolvik::json {

using Value = nlohmann::json;

// A number as the text spells it: non-negative integers unsigned, negative ones signed,
// anything with a fraction or exponent (or too large) a double.
struct Number {
  enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  [[nodiscard]] std::string describe() const;
};

// Describes a parsed value found where another was wanted ("integer `5`", "map", ...).
[[nodiscard]] std::string describe(const Value& v);

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space and returns the next byte without consuming it.
  std::optional<char> parse_whitespace() {
    while (index_ < text_.size()) {
      char c = text_[index_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++index_;
    }
    return std::nullopt;
  }
  std::optional<char> peek() const;
  void eat_char() { ++index_; }

  // Errors at the current position (after the last consumed byte) or at the next byte.
  [[nodiscard]] Error error(std::string_view message) const;
  [[nodiscard]] Error peek_error(std::string_view message) const;
  // Gives a position-less error the current position.
  [[nodiscard]] Error fix_position(Error err) const;
  // Consumes a scalar that is not what was wanted and describes it ("invalid type: ...").
  [[nodiscard]] Error peek_invalid_type(std::string_view expected);

  // The rest of an identifier after its first byte ("ull", "rue", "alse").
  [[nodiscard]] std::optional<Error> parse_ident(std::string_view rest);
  // A string body after its opening quote has been eaten.
  [[nodiscard]] Result<std::string> parse_str();
  // The same, appended to `out`.
  [[nodiscard]] std::optional<Error> parse_str(std::string& out);
  // An integer-or-number after an optional '-' has been eaten.
  [[nodiscard]] Result<Number> parse_integer(bool positive);

  // Entering and leaving an array or object, with the nesting limit of 127 levels.
  [[nodiscard]] std::optional<Error> enter() {
    if (--remaining_depth_ > 0) return std::nullopt;
    ++remaining_depth_;
    return fault(Fault::RecursionLimit);
  }
  void leave() { ++remaining_depth_; }

  // Sequence and map access. `first` starts true for each container.
  // seq_next: true when an element follows (white space skipped), false at ']'.
  [[nodiscard, gnu::always_inline]] Result<bool> seq_next(bool& first) {
    return next_item<']'>(first);
  }
  // map_next: true when a member follows, its key's opening quote eaten; false at '}'.
  [[nodiscard, gnu::always_inline]] Result<bool> map_next(bool& first) {
    auto more = next_item<'}'>(first);
    if (more && *more) {
      if (peek() != '"') return std::unexpected(fault(Fault::KeyMustBeString));
      eat_char();
    }
    return more;
  }
  // map_next_key: the next key, or nullopt at '}'.
  [[nodiscard]] Result<std::optional<std::string>> map_next_key(bool& first);
  [[nodiscard]] std::optional<Error> parse_object_colon() {
    if (parse_whitespace() != ':') return colon_fault();
    eat_char();
    return std::nullopt;
  }
  [[nodiscard]] std::optional<Error> end_seq() {
    if (parse_whitespace() != ']') return end_fault(']');
    eat_char();
    return std::nullopt;
  }
  [[nodiscard]] std::optional<Error> end_map() {
    if (parse_whitespace() != '}') return end_fault('}');
    eat_char();
    return std::nullopt;
  }
  // After the top-level value only white space may follow.
  [[nodiscard]] std::optional<Error> end();

  // When an object comes next and names a member twice at its top level, the error for that
  // (after skipping the object); nothing is consumed otherwise.
  [[nodiscard]] std::optional<Error> refuse_repeated_member();

  // Any JSON value. Within one object a repeated member keeps its last value.
  [[nodiscard]] Result<Value> parse_value();
  // Skips any JSON value without building it (members that no field asks for). It refuses
  // exactly what parse_value refuses, with the same message, but for the nesting limit.
  [[nodiscard]] std::optional<Error> ignore_value();
  // From now on skipped values count against the nesting limit as parsed ones do, so that
  // reading typed values straight from a text accepts exactly the texts parse_value accepts.
  void limit_skipped_depth() { limit_skipped_depth_ = true; }

  // The number of elements of the array that comes next, counted on a copy of the reader
  // (0 when no valid array comes): room to reserve before reading a long list.
  [[nodiscard]] std::size_t count_elements() const;

  [[nodiscard]] std::size_t index() const { return index_; }

 private:
  template <bool Build>
  class Walk;  // the one walk behind parse_value (Build) and ignore_value

  struct Position {
    std::size_t line, column;
  };
  Position position_of(std::size_t i) const;
  std::optional<char> next_char();
  // The syntax errors of containers, at the next byte; out of line, off the common path.
  enum class Fault {
    EofValue,
    EofList,
    EofObject,
    ListCommaOrEnd,
    ObjectCommaOrEnd,
    TrailingComma,
    KeyMustBeString,
    RecursionLimit
  };
  Error fault(Fault f) const;
  // Where a colon should follow a key.
  Error colon_fault() const;
  // Where `close` should end a container.
  Error end_fault(char close);

  // Steps over the comma before the next item of the array (']') or object ('}'): true when
  // an item follows, white space skipped; false at the container's end.
  template <char Close>
  [[gnu::always_inline]] Result<bool> next_item(bool& first) {
    constexpr bool array = Close == ']';
    auto c = parse_whitespace();
    if (!c) return std::unexpected(fault(array ? Fault::EofList : Fault::EofObject));
    if (*c == Close) return false;
    if (*c == ',' && !first) {
      eat_char();
      c = parse_whitespace();
    } else if (first) {
      first = false;
    } else {
      return std::unexpected(fault(array ? Fault::ListCommaOrEnd : Fault::ObjectCommaOrEnd));
    }
    if (!c) return std::unexpected(fault(Fault::EofValue));
    if (*c == Close) return std::unexpected(fault(Fault::TrailingComma));
    return true;
  }
  // The null, boolean, number or string that starts with `c`, built into `out` when Keep.
  template <bool Keep>
  std::optional<Error> parse_scalar(char c, Value& out);
  Result<Number> parse_number(bool positive, std::uint64_t significand, std::size_t start);
  Result<Number> parse_float_tail(bool positive, std::size_t start);
  Result<Number> to_float(bool positive, std::size_t start);
  // Steps over string bytes up to a quote, backslash, control character or the end; false (at
  // the first byte of the sequence) when the text is not valid UTF-8 there.
  bool skip_plain();
  // A string body after its opening quote, appended to `out` when Keep.
  template <bool Keep>
  std::optional<Error> read_str(std::string& out);
  std::optional<Error> parse_escape(std::string* out);

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
  bool limit_skipped_depth_ = false;
};

}  // namespace tolvik::json
