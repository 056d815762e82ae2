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

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space and returns the next byte without consuming it.
  std::optional<char> parse_whitespace();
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
  // An integer-or-number after an optional '-' has been eaten.
  [[nodiscard]] Result<Number> parse_integer(bool positive);

  // Entering and leaving an array or object, with the nesting limit of 127 levels.
  [[nodiscard]] std::optional<Error> enter();
  void leave() { ++remaining_depth_; }

  // Sequence and map access. `first` starts true for each container.
  // seq_next: true when an element follows (white space skipped), false at ']'.
  [[nodiscard]] Result<bool> seq_next(bool& first);
  // map_next_key: the next key, or nullopt at '}'.
  [[nodiscard]] Result<std::optional<std::string>> map_next_key(bool& first);
  [[nodiscard]] std::optional<Error> parse_object_colon();
  [[nodiscard]] std::optional<Error> end_seq();
  [[nodiscard]] std::optional<Error> end_map();
  // After the top-level value only white space may follow.
  [[nodiscard]] std::optional<Error> end();

  // Any JSON value. Within one object a repeated member keeps its last value.
  [[nodiscard]] Result<Value> parse_value();
  // Skips any JSON value without building it (members that no field asks for).
  [[nodiscard]] std::optional<Error> ignore_value();
  // From now on skipped values count against the nesting limit as parsed ones do, so that
  // reading typed values straight from a text accepts exactly the texts parse_value accepts.
  void limit_skipped_depth() { limit_skipped_depth_ = true; }

  // The number of elements of the array that comes next, counted on a copy of the reader
  // (0 when no valid array comes): room to reserve before reading a long list.
  [[nodiscard]] std::size_t count_elements() const;

  [[nodiscard]] std::size_t index() const { return index_; }

 private:
  struct Position {
    std::size_t line, column;
  };
  Position position_of(std::size_t i) const;
  std::optional<char> next_char();
  Result<Number> parse_number(bool positive, std::uint64_t significand, std::size_t start);
  Result<Number> parse_float_tail(bool positive, std::size_t start);
  Result<Number> to_float(bool positive, std::size_t start);
  // Steps over string bytes up to a quote, backslash, control character or the end; false (at
  // the first byte of the sequence) when the text is not valid UTF-8 there.
  bool skip_plain();
  std::optional<Error> ignore_str();
  std::optional<Error> ignore_number();
  std::optional<Error> parse_escape(std::string* out);

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
  bool limit_skipped_depth_ = false;
};

}  // namespace tolvik::json
