// What a reader makes of a text, as one string a table can hold: "ok " and the value written
// back compact, or the reader's message.
#pragma once

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace tolvik::json::testing {

// Parsed first, then read from the value (messages without positions).
template <class T>
std::string value_outcome(std::string_view text) {
  auto v = parse(text);
  if (!v) return "parse: " + v.error().text();
  auto r = from_value<T>(*v);
  return r ? "ok " + to_compact(*r) : r.error().text();
}

// Read from the text (messages with their positions).
template <class T>
std::string text_outcome(std::string_view text) {
  auto r = from_text<T>(text);
  return r ? "ok " + to_compact(*r) : r.error().text();
}

// Read from the text, the message without its position.
template <class T>
std::string text_message_outcome(std::string_view text) {
  auto r = from_text<T>(text);
  return r ? "ok " + to_compact(*r) : r.error().message;
}

}  // namespace tolvik::json::testing
