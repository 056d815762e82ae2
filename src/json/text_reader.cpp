#include "json/text_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <unicode/utf8.h>

namespace tolvik::json {

namespace {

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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

std::optional<char> TextReader::parse_whitespace() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++index_;
    } else {
      return c;
    }
  }
  return std::nullopt;
}

Error TextReader::error(std::string_view message) const {
  auto p = position_of(index_);
  return {std::string(message), p.line, p.column};
}

Error TextReader::peek_error(std::string_view message) const {
  auto p = position_of(std::min(text_.size(), index_ + 1));
  return {std::string(message), p.line, p.column};
}

Error TextReader::fix_position(Error err) const {
  if (err.line != 0) return err;
  auto p = position_of(index_);
  err.line = p.line;
  err.column = p.column;
  return err;
}

std::optional<Error> TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    auto c = next_char();
    if (!c) return error(kEofValue);
    if (*c != expected) return error(kExpectedIdent);
  }
  return std::nullopt;
}

Error TextReader::peek_invalid_type(std::string_view expected) {
  char c = peek().value_or('\0');
  Error err;
  switch (c) {
    case 'n':
      eat_char();
      if (auto e = parse_ident("ull")) return *e;
      err = invalid_type("null", expected);
      break;
    case 't':
      eat_char();
      if (auto e = parse_ident("rue")) return *e;
      err = invalid_type(describe_bool(true), expected);
      break;
    case 'f':
      eat_char();
      if (auto e = parse_ident("alse")) return *e;
      err = invalid_type(describe_bool(false), expected);
      break;
    case '-': {
      eat_char();
      auto n = parse_integer(false);
      if (!n) return n.error();
      err = invalid_type(n->describe(), expected);
      break;
    }
    case '"': {
      eat_char();
      auto s = parse_str();
      if (!s) return s.error();
      err = invalid_type(describe_string(*s), expected);
      break;
    }
    case '[':
      err = invalid_type("sequence", expected);
      break;
    case '{':
      err = invalid_type("map", expected);
      break;
    default:
      if (is_digit(c)) {
        auto n = parse_integer(true);
        if (!n) return n.error();
        err = invalid_type(n->describe(), expected);
        break;
      }
      return peek_error(kExpectedValue);
  }
  return fix_position(std::move(err));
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

Result<std::string> TextReader::parse_str() {
  std::string out;
  while (true) {
    std::size_t start = index_;
    if (!skip_plain()) return std::unexpected(error(kInvalidUtf8));
    out.append(text_, start, index_ - start);
    if (index_ >= text_.size()) return std::unexpected(error(kEofString));
    char c = text_[index_];
    if (c == '"') {
      ++index_;
      return out;
    }
    if (c == '\\') {
      ++index_;
      if (auto e = parse_escape(&out)) return std::unexpected(*e);
      continue;
    }
    return std::unexpected(error(kControlChar));
  }
}

std::optional<Error> TextReader::ignore_str() {
  while (true) {
    if (!skip_plain()) return error(kInvalidUtf8);
    if (index_ >= text_.size()) return error(kEofString);
    char c = text_[index_];
    if (c == '"') {
      ++index_;
      return std::nullopt;
    }
    if (c == '\\') {
      ++index_;
      if (auto e = parse_escape(nullptr)) return e;
      continue;
    }
    return error(kControlChar);
  }
}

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
      for (char d : es) exp10 = std::min<long long>(exp10 * 10 + (d - '0'), 1'000'000'000LL);
      if (neg) exp10 = -exp10;
    }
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

std::optional<Error> TextReader::enter() {
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return peek_error(kRecursionLimit);
  }
  return std::nullopt;
}

Result<bool> TextReader::seq_next(bool& first) {
  auto c = parse_whitespace();
  if (!c) return std::unexpected(peek_error(kEofList));
  if (*c == ']') return false;
  if (*c == ',' && !first) {
    eat_char();
    c = parse_whitespace();
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(peek_error(kExpectedListCommaOrEnd));
  }
  if (!c) return std::unexpected(peek_error(kEofValue));
  if (*c == ']') return std::unexpected(peek_error(kTrailingComma));
  return true;
}

Result<std::optional<std::string>> TextReader::map_next_key(bool& first) {
  auto c = parse_whitespace();
  if (!c) return std::unexpected(peek_error(kEofObject));
  if (*c == '}') return std::optional<std::string>{};
  if (*c == ',' && !first) {
    eat_char();
    c = parse_whitespace();
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(peek_error(kExpectedObjectCommaOrEnd));
  }
  if (!c) return std::unexpected(peek_error(kEofValue));
  if (*c == '"') {
    eat_char();
    auto s = parse_str();
    if (!s) return std::unexpected(s.error());
    return std::optional<std::string>(std::move(*s));
  }
  if (*c == '}') return std::unexpected(peek_error(kTrailingComma));
  return std::unexpected(peek_error(kKeyMustBeString));
}

std::optional<Error> TextReader::parse_object_colon() {
  auto c = parse_whitespace();
  if (!c) return peek_error(kEofObject);
  if (*c != ':') return peek_error(kExpectedColon);
  eat_char();
  return std::nullopt;
}

std::optional<Error> TextReader::end_seq() {
  auto c = parse_whitespace();
  if (!c) return peek_error(kEofList);
  if (*c == ']') {
    eat_char();
    return std::nullopt;
  }
  if (*c == ',') {
    eat_char();
    if (parse_whitespace() == ']') return peek_error(kTrailingComma);
  }
  return peek_error(kTrailingCharacters);
}

std::optional<Error> TextReader::end_map() {
  auto c = parse_whitespace();
  if (!c) return peek_error(kEofObject);
  if (*c == '}') {
    eat_char();
    return std::nullopt;
  }
  if (*c == ',') return peek_error(kTrailingComma);
  return peek_error(kTrailingCharacters);
}

std::optional<Error> TextReader::end() {
  if (parse_whitespace()) return peek_error(kTrailingCharacters);
  return std::nullopt;
}

Result<Value> TextReader::parse_value() {
  auto c = parse_whitespace();
  if (!c) return std::unexpected(peek_error(kEofValue));
  Result<Value> value;
  switch (*c) {
    case 'n':
      eat_char();
      if (auto e = parse_ident("ull")) return std::unexpected(*e);
      return Value(nullptr);
    case 't':
      eat_char();
      if (auto e = parse_ident("rue")) return std::unexpected(*e);
      return Value(true);
    case 'f':
      eat_char();
      if (auto e = parse_ident("alse")) return std::unexpected(*e);
      return Value(false);
    case '"': {
      eat_char();
      auto s = parse_str();
      if (!s) return std::unexpected(s.error());
      return Value(std::move(*s));
    }
    case '[': {
      if (auto e = enter()) return std::unexpected(*e);
      eat_char();
      Value arr = Value::array();
      bool first = true;
      std::optional<Error> err;
      while (true) {
        auto more = seq_next(first);
        if (!more) {
          err = more.error();
          break;
        }
        if (!*more) break;
        auto elem = parse_value();
        if (!elem) {
          err = elem.error();
          break;
        }
        arr.push_back(std::move(*elem));
      }
      leave();
      auto end_err = end_seq();
      if (err) return std::unexpected(fix_position(*err));
      if (end_err) return std::unexpected(fix_position(*end_err));
      return arr;
    }
    case '{': {
      if (auto e = enter()) return std::unexpected(*e);
      eat_char();
      Value obj = Value::object();
      bool first = true;
      std::optional<Error> err;
      while (true) {
        auto key = map_next_key(first);
        if (!key) {
          err = key.error();
          break;
        }
        if (!*key) break;
        if (auto e = parse_object_colon()) {
          err = *e;
          break;
        }
        auto member = parse_value();
        if (!member) {
          err = member.error();
          break;
        }
        obj[std::move(**key)] = std::move(*member);
      }
      leave();
      auto end_err = end_map();
      if (err) return std::unexpected(fix_position(*err));
      if (end_err) return std::unexpected(fix_position(*end_err));
      return obj;
    }
    case '-': {
      eat_char();
      auto n = parse_integer(false);
      if (!n) return std::unexpected(n.error());
      return n->kind == Number::Kind::Signed ? Value(n->i) : Value(n->f);
    }
    default:
      if (is_digit(*c)) {
        auto n = parse_integer(true);
        if (!n) return std::unexpected(n.error());
        return n->kind == Number::Kind::Unsigned ? Value(n->u) : Value(n->f);
      }
      return std::unexpected(peek_error(kExpectedValue));
  }
}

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

std::optional<Error> TextReader::ignore_number() {
  bool positive = true;
  if (peek() == '-') {
    eat_char();
    positive = false;
  }
  auto n = parse_integer(positive);
  if (!n) return n.error();
  return std::nullopt;
}

std::optional<Error> TextReader::ignore_value() {
  // Iterative, so an ignored member of any depth costs no stack.
  std::vector<char> frames;
  while (true) {
    auto c = parse_whitespace();
    if (!c) return peek_error(kEofValue);
    bool opened = false;
    switch (*c) {
      case 'n':
        eat_char();
        if (auto e = parse_ident("ull")) return e;
        break;
      case 't':
        eat_char();
        if (auto e = parse_ident("rue")) return e;
        break;
      case 'f':
        eat_char();
        if (auto e = parse_ident("alse")) return e;
        break;
      case '"':
        eat_char();
        if (auto e = ignore_str()) return e;
        break;
      case '[':
      case '{':
        if (limit_skipped_depth_ && remaining_depth_ - static_cast<int>(frames.size()) <= 1) {
          return peek_error(kRecursionLimit);
        }
        eat_char();
        frames.push_back(*c);
        opened = true;
        break;
      default:
        if (*c == '-' || is_digit(*c)) {
          if (auto e = ignore_number()) return e;
          break;
        }
        return peek_error(kExpectedValue);
    }
    // After a value (or an opening bracket): close containers, then find the next value.
    bool accept_comma = !opened;
    while (true) {
      if (frames.empty()) return std::nullopt;
      char frame = frames.back();
      auto p = parse_whitespace();
      if (!p) return peek_error(frame == '[' ? kEofList : kEofObject);
      if (*p == ',' && accept_comma) {
        eat_char();
        break;
      }
      if ((*p == ']' && frame == '[') || (*p == '}' && frame == '{')) {
        eat_char();
        frames.pop_back();
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        return peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
      }
      break;
    }
    if (frames.back() == '{') {
      auto p = parse_whitespace();
      if (!p) return peek_error(kEofObject);
      if (*p != '"') return peek_error(kKeyMustBeString);
      eat_char();
      if (auto e = ignore_str()) return e;
      if (auto e = parse_object_colon()) return e;
    }
  }
}

}  // namespace tolvik::json
