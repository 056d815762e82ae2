// The JSON layer's entry points: read typed values from parsed values or from text, parse any
// JSON text, and write values compact or pretty.
//
// Records are described with json/record.hpp alone; this header, with the codecs' templates
// and the parser, is for the files that read or write them.
#pragma once

#include <string>
#include <string_view>

#include "json/codec.hpp"

namespace tolvik::json {

// Reads a T from an already parsed value; errors carry no position.
template <class T>
[[nodiscard]] Result<T> from_value(const Value& v) {
  return Codec<T>::read(ValueSource(v));
}

// Reads a T from a whole JSON text: only white space may follow it. Errors end with
// " at line L column C" (see Error::text).
template <class T>
[[nodiscard]] Result<T> from_text(std::string_view text) {
  TextReader r(text);
  auto v = Codec<T>::read(TextSource(r));
  if (!v) return v;
  if (auto e = r.end()) return std::unexpected(*e);
  return v;
}

// Parses any JSON text into a value (integers stay integers; a repeated member keeps its last
// value; nesting is limited to 127 levels).
[[nodiscard]] Result<Value> parse(std::string_view text);

template <class T>
[[nodiscard]] std::string to_compact(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  return w.take();
}

// Pretty form: two spaces per level starting from `level`, no final line break.
template <class T>
[[nodiscard]] std::string to_pretty(const T& v, int level = 0) {
  Writer w(true, level);
  Codec<T>::write(w, v);
  return w.take();
}

// The value a T writes (objects then keep their members sorted by name).
template <class T>
[[nodiscard]] Value to_value(const T& v) {
  return *parse(to_compact(v));
}

// True when `text` is valid UTF-8.
[[nodiscard]] bool is_utf8(std::string_view text);

}  // namespace tolvik::json
