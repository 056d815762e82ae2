// JSON writers: compact (no white space) and pretty (two spaces per level, "name": value).
// Strings escape only '"', '\\' and control characters; everything else stays UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvik::json {

using Value = nlohmann::json;

class Writer {
 public:
  // `level` is the nesting level the first value starts at (its own closing bracket is indented
  // to it), for documents written inside others.
  explicit Writer(bool pretty = false, int level = 0) : pretty_(pretty), level_(level) {}

  void null();
  void boolean(bool b);
  void number(std::uint64_t v);
  void number(std::int64_t v);
  void number(double v);
  void string(std::string_view s);
  void begin_array();
  void end_array();
  void begin_object();
  void key(std::string_view k);
  void end_object();
  void value(const Value& v);
  // Appends text that is already compact JSON, as one value.
  void raw(std::string_view json);

  [[nodiscard]] const std::string& str() const { return out_; }
  [[nodiscard]] std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();

  struct Frame {
    bool has_value = false;
  };
  std::string out_;
  std::vector<Frame> frames_;
  bool pretty_;
  int level_;
  bool after_key_ = false;
};

// Appends `s` as a JSON string literal.
void write_string(std::string& out, std::string_view s);

// Any JSON value, compact or pretty at `level`.
[[nodiscard]] std::string dump(const Value& v, bool pretty = false, int level = 0);

}  // namespace tolvik::json
