/*
 * Forwards parse to the typed reader of Value, and is_utf8 to the text layer's check.
 */
#include "json/json.hpp"

#include "text/utf8.hpp"

namespace tolvik::json {

Result<Value> parse(std::string_view text) { return from_text<Value>(text); }

bool is_utf8(std::string_view s) { return text::is_utf8(s); }

}  // namespace tolvik::json
