#include "json/json.hpp"

#include "text/utf8.hpp"

namespace tolvik::json {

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

Result<Value> parse(std::string_view text) { return from_text<Value>(text); }

bool is_utf8(std::string_view s) { return text::is_utf8(s); }

}  // namespace tolvik::json
