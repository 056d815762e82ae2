/*
 * Builds the text of JSON decoding errors. The describe_* helpers render the value that was found.
 * invalid_type, invalid_value, invalid_length, missing_field, duplicate_field and unknown_variant
 * wrap such renderings in fixed wording. format_float prints a double in its shortest round-trip
 * digits, always with a decimal point or an exponent. Error::text adds the position when one is
 * set.
 */
#include "json/error.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

namespace tolvik::json {

std::string Error::text() const {
  // A line of 0 means the error carries no position, so the message stands alone.
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string describe_unsigned(std::uint64_t v) { return fmt::format("integer `{}`", v); }
std::string describe_signed(std::int64_t v) { return fmt::format("integer `{}`", v); }
std::string describe_float(double v) { return fmt::format("floating point `{}`", format_float(v)); }
std::string describe_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

std::string describe_string(std::string_view s) {
  // Escapes as a debug rendering does: quotes, backslashes and control characters.
  std::string out = "string \"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
          // C1 control characters (U+0080..U+009F).
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

Error invalid_type(std::string_view found, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", found, expected)};
}
Error invalid_value(std::string_view found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", found, expected)};
}
Error invalid_length(std::size_t length, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", length, expected)};
}
Error missing_field(std::string_view name) { return {fmt::format("missing field `{}`", name)}; }
Error duplicate_field(std::string_view name) { return {fmt::format("duplicate field `{}`", name)}; }

Error unknown_variant(std::string_view tag, std::span<const std::string_view> tags) {
  // The wording depends on the count: one tag gives "`a`", two give "`a` or `b`", and three give
  // "one of `a`, `b`, `c`".
  std::string expected;
  if (tags.empty()) {
    expected = "there are no variants";
  } else if (tags.size() == 1) {
    expected = fmt::format("`{}`", tags[0]);
  } else if (tags.size() == 2) {
    expected = fmt::format("`{}` or `{}`", tags[0], tags[1]);
  } else {
    expected = fmt::format("one of `{}`", fmt::join(tags, "`, `"));
  }
  return {fmt::format("unknown variant `{}`, expected {}", tag, expected)};
}

std::string expected_in_seq(std::size_t count) {
  return count == 1 ? "1 element in sequence" : fmt::format("{} elements in sequence", count);
}

std::string expected_struct_with(std::string_view what, std::size_t count) {
  return count == 1 ? fmt::format("{} with 1 element", what)
                    : fmt::format("{} with {} elements", what, count);
}

std::string format_float(double v) {
  // Non-finite values print as "null". Scientific to_chars without a precision yields the shortest
  // digits that round-trip, for example 1.25e-07. The sign is moved aside, the digits are
  // collected without the point, and the exponent is parsed. Zero, including -0, returns early as
  // "0.0" or "-0.0".
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = 0;
  // from_chars rejects a leading '+', so it is stepped over. A '-' is parsed as part of the
  // number.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  if (digits == "0") return out + "0.0";
  const int length = static_cast<int>(digits.size());
  const int kk = exp + 1;  // position of the decimal point counted from the first digit
  const int k = kk - length;
  // With kk the point's position: 150 (digits "15", kk=3) pads to "150.0", and 12.5 (kk=2) splits
  // to "12.5". 0.001 (kk=-2) gives "0.001". Beyond these ranges an exponent is used: 1e20 gives
  // "1e20", and 1.25e-7 (kk=-6) gives "1.25e-7".
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out += fmt::format("e{}", kk - 1);
  } else {
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    out += fmt::format("e{}", kk - 1);
  }
  return out;
}

}  // namespace tolvik::json
