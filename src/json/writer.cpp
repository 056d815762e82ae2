#include "json/writer.hpp"

#include <cmath>

#include <fmt/format.h>

#include "json/error.hpp"

namespace tolvik::json {

// Our own loop rather than the standard serializer's (the bytes are the same for UTF-8 text):
// it copies the runs between escapes at once, where the serializer goes byte by byte through a
// UTF-8 automaton, 4 to 6 times slower, and large replies (a scanned folder, a rename preview)
// write several strings per file.
void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"':
        esc = "\\\"";
        break;
      case '\\':
        esc = "\\\\";
        break;
      case '\b':
        esc = "\\b";
        break;
      case '\f':
        esc = "\\f";
        break;
      case '\n':
        esc = "\\n";
        break;
      case '\r':
        esc = "\\r";
        break;
      case '\t':
        esc = "\\t";
        break;
      default:
        if (c >= 0x20) continue;
    }
    out.append(s, run, i - run);
    run = i + 1;
    if (esc) {
      out += esc;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(static_cast<std::size_t>(level_) * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (frames_.empty()) return;
  Frame& f = frames_.back();
  if (f.has_value) out_ += ',';
  if (pretty_) newline_indent();
  f.has_value = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}
void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}
void Writer::number(std::uint64_t v) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", v);
}
void Writer::number(std::int64_t v) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", v);
}
void Writer::number(double v) {
  before_value();
  out_ += format_float(v);
}
void Writer::string(std::string_view s) {
  before_value();
  write_string(out_, s);
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  frames_.push_back({});
  ++level_;
}

void Writer::end_array() {
  --level_;
  bool had = frames_.back().has_value;
  frames_.pop_back();
  if (pretty_ && had) newline_indent();
  out_ += ']';
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  frames_.push_back({});
  ++level_;
}

void Writer::key(std::string_view k) {
  Frame& f = frames_.back();
  if (f.has_value) out_ += ',';
  if (pretty_) newline_indent();
  f.has_value = true;
  write_string(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() {
  --level_;
  bool had = frames_.back().has_value;
  frames_.pop_back();
  if (pretty_ && had) newline_indent();
  out_ += '}';
}

// Parsed values are walked here rather than by the standard serializer, for the writer's float
// form (1e20, not 1e+20) and the pretty form's start level.
void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      null();
      break;
    case Value::value_t::boolean:
      boolean(v.get<bool>());
      break;
    case Value::value_t::number_integer:
      number(v.get<std::int64_t>());
      break;
    case Value::value_t::number_unsigned:
      number(v.get<std::uint64_t>());
      break;
    case Value::value_t::number_float: {
      double d = v.get<double>();
      if (std::isfinite(d)) {
        number(d);
      } else {
        null();
      }
      break;
    }
    case Value::value_t::string:
      string(v.get_ref<const std::string&>());
      break;
    case Value::value_t::array:
      begin_array();
      for (const auto& e : v) value(e);
      end_array();
      break;
    case Value::value_t::object:
      begin_object();
      for (const auto& [k, e] : v.items()) {
        key(k);
        value(e);
      }
      end_object();
      break;
    case Value::value_t::binary:
    case Value::value_t::discarded:
      null();
      break;
  }
}

void Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
}

std::string dump(const Value& v, bool pretty, int level) {
  Writer w(pretty, level);
  w.value(v);
  return w.take();
}

}  // namespace tolvik::json
