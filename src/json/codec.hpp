// Codecs: how each C++ type is read from a parsed value, read from text, and written.
// Records and tagged unions are described once (see record.hpp) and read by the generic
// codecs below, in both forms the system meets: an object of named members, or an array of
// member values in declaration order (for a tagged union, the tag first).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "json/error.hpp"
#include "json/record.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace tolvik::json {

// Describes a parsed value found where another was wanted ("integer `5`", "map", ...).
[[nodiscard]] std::string describe(const Value& v);

template <class T, class Enable = void>
struct Codec;

namespace detail {

inline constexpr std::string_view kEofValue = "EOF while parsing a value";

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// True when every tag is given and no two are the same.
template <std::size_t N>
constexpr bool tags_distinct(const std::array<std::string_view, N>& tags) {
  for (std::size_t i = 0; i < N; ++i) {
    if (tags[i].empty()) return false;
    for (std::size_t j = i + 1; j < N; ++j) {
      if (tags[i] == tags[j]) return false;
    }
  }
  return true;
}

template <class Tuple, class F>
constexpr void for_each_field(const Tuple& t, F&& f) {
  std::apply(
      [&](const auto&... fs) {
        std::size_t i = 0;
        (f(fs, i++), ...);
      },
      t);
}

template <class T>
Result<T> fail(Error e) {
  return std::unexpected(std::move(e));
}

// Reads a number token of the text (after white space) for an integer or float codec.
inline Result<Number> text_number(TextReader& r, std::string_view expected) {
  auto c = r.parse_whitespace();
  if (!c) return fail<Number>(r.peek_error(kEofValue));
  if (*c == '-') {
    r.eat_char();
    return r.parse_integer(false);
  }
  if (*c >= '0' && *c <= '9') return r.parse_integer(true);
  return fail<Number>(r.peek_invalid_type(expected));
}

inline std::optional<Number> value_number(const Value& v) {
  Number n;
  if (v.is_number_unsigned()) {
    n.kind = Number::Kind::Unsigned;
    n.u = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= 0) {
      n.kind = Number::Kind::Unsigned;
      n.u = static_cast<std::uint64_t>(i);
    } else {
      n.kind = Number::Kind::Signed;
      n.i = i;
    }
  } else if (v.is_number_float()) {
    n.kind = Number::Kind::Float;
    n.f = v.get<double>();
  } else {
    return std::nullopt;
  }
  return n;
}

template <class T>
Result<T> record_from_value(const Value& v, std::string_view what, bool in_variant);
template <class T>
Result<T> record_from_text(TextReader& r, std::string_view what);
template <class T>
void record_write(Writer& w, const T& v);

}  // namespace detail

// ---- scalars ---------------------------------------------------------------------------

template <>
struct Codec<std::string> {
  static constexpr std::string_view expecting = "a string";
  static Result<std::string> from_value(const Value& v) {
    if (v.is_string()) return v.get<std::string>();
    return detail::fail<std::string>(invalid_type(describe(v), expecting));
  }
  static Result<std::string> from_text(TextReader& r) {
    auto c = r.parse_whitespace();
    if (!c) return detail::fail<std::string>(r.peek_error(detail::kEofValue));
    if (*c == '"') {
      r.eat_char();
      return r.parse_str();
    }
    return detail::fail<std::string>(r.peek_invalid_type(expecting));
  }
  static void write(Writer& w, const std::string& s) { w.string(s); }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expecting = "a boolean";
  static Result<bool> from_value(const Value& v) {
    if (v.is_boolean()) return v.get<bool>();
    return detail::fail<bool>(invalid_type(describe(v), expecting));
  }
  static Result<bool> from_text(TextReader& r) {
    auto c = r.parse_whitespace();
    if (!c) return detail::fail<bool>(r.peek_error(detail::kEofValue));
    if (*c == 't' || *c == 'f') {
      r.eat_char();
      if (auto e = r.parse_ident(*c == 't' ? "rue" : "alse")) return detail::fail<bool>(*e);
      return *c == 't';
    }
    return detail::fail<bool>(r.peek_invalid_type(expecting));
  }
  static void write(Writer& w, bool b) { w.boolean(b); }
};

template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>)
    return "usize";
  else if constexpr (std::is_same_v<I, std::int32_t>)
    return "i32";
  else
    return "i64";
}

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static constexpr std::string_view expecting = integer_name<I>();
  static Result<I> from_number(const Number& n) {
    using L = std::numeric_limits<I>;
    switch (n.kind) {
      case Number::Kind::Unsigned:
        if (n.u <= static_cast<std::uint64_t>(L::max())) return static_cast<I>(n.u);
        return detail::fail<I>(invalid_value(describe_unsigned(n.u), expecting));
      case Number::Kind::Signed:
        if constexpr (std::is_signed_v<I>) {
          if (n.i >= static_cast<std::int64_t>(L::min())) return static_cast<I>(n.i);
        }
        return detail::fail<I>(invalid_value(describe_signed(n.i), expecting));
      case Number::Kind::Float:
        break;
    }
    return detail::fail<I>(invalid_type(describe_float(n.f), expecting));
  }
  static Result<I> from_value(const Value& v) {
    auto n = detail::value_number(v);
    if (!n) return detail::fail<I>(invalid_type(describe(v), expecting));
    return from_number(*n);
  }
  static Result<I> from_text(TextReader& r) {
    auto n = detail::text_number(r, expecting);
    if (!n) return detail::fail<I>(n.error());
    auto out = from_number(*n);
    if (!out) return detail::fail<I>(r.fix_position(out.error()));
    return out;
  }
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.number(static_cast<std::int64_t>(v));
    } else {
      w.number(static_cast<std::uint64_t>(v));
    }
  }
};

template <class F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static constexpr std::string_view expecting = std::is_same_v<F, float> ? "f32" : "f64";
  static F from_number(const Number& n) {
    switch (n.kind) {
      case Number::Kind::Unsigned:
        return static_cast<F>(n.u);
      case Number::Kind::Signed:
        return static_cast<F>(n.i);
      case Number::Kind::Float:
        break;
    }
    return static_cast<F>(n.f);
  }
  static Result<F> from_value(const Value& v) {
    auto n = detail::value_number(v);
    if (!n) return detail::fail<F>(invalid_type(describe(v), expecting));
    return from_number(*n);
  }
  static Result<F> from_text(TextReader& r) {
    auto n = detail::text_number(r, expecting);
    if (!n) return detail::fail<F>(n.error());
    return from_number(*n);
  }
  static void write(Writer& w, F v) { w.number(static_cast<double>(v)); }
};

// Any JSON value, kept as it is.
template <>
struct Codec<Value> {
  static Result<Value> from_value(const Value& v) { return v; }
  static Result<Value> from_text(TextReader& r) { return r.parse_value(); }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

template <>
struct Codec<RawJson> {
  static void write(Writer& w, const RawJson& v) { w.raw(v.text); }
};

// ---- containers ------------------------------------------------------------------------

// Absent or null: not given.
template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> from_value(const Value& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Codec<T>::from_value(v);
    if (!r) return detail::fail<std::optional<T>>(r.error());
    return std::optional<T>(std::move(*r));
  }
  static Result<std::optional<T>> from_text(TextReader& r) {
    if (r.parse_whitespace() == 'n') {
      r.eat_char();
      if (auto e = r.parse_ident("ull")) return detail::fail<std::optional<T>>(*e);
      return std::optional<T>{};
    }
    auto v = Codec<T>::from_text(r);
    if (!v) return detail::fail<std::optional<T>>(v.error());
    return std::optional<T>(std::move(*v));
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expecting = "a sequence";
  static Result<std::vector<T>> from_value(const Value& v) {
    if (!v.is_array()) return detail::fail<std::vector<T>>(invalid_type(describe(v), expecting));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto r = Codec<T>::from_value(e);
      if (!r) return detail::fail<std::vector<T>>(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }
  // `capacity`: room to reserve, for a list whose length is known beforehand.
  static Result<std::vector<T>> from_text(TextReader& r, std::size_t capacity = 0) {
    auto c = r.parse_whitespace();
    if (!c) return detail::fail<std::vector<T>>(r.peek_error(detail::kEofValue));
    if (*c != '[') return detail::fail<std::vector<T>>(r.peek_invalid_type(expecting));
    if (auto e = r.enter()) return detail::fail<std::vector<T>>(*e);
    r.eat_char();
    std::vector<T> out;
    out.reserve(capacity);
    std::optional<Error> err;
    bool first = true;
    while (true) {
      auto more = r.seq_next(first);
      if (!more) {
        err = more.error();
        break;
      }
      if (!*more) break;
      auto e = Codec<T>::from_text(r);
      if (!e) {
        err = e.error();
        break;
      }
      out.push_back(std::move(*e));
    }
    r.leave();
    auto end_err = r.end_seq();
    if (err) return detail::fail<std::vector<T>>(r.fix_position(*err));
    if (end_err) return detail::fail<std::vector<T>>(r.fix_position(*end_err));
    return out;
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

// A pair is a tuple of size 2: an array of exactly two elements.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  using P = std::pair<A, B>;
  static constexpr std::string_view expecting = "a tuple of size 2";
  static Result<P> from_value(const Value& v) {
    if (!v.is_array()) return detail::fail<P>(invalid_type(describe(v), expecting));
    if (v.empty()) return detail::fail<P>(invalid_length(0, expecting));
    auto a = Codec<A>::from_value(v[0]);
    if (!a) return detail::fail<P>(a.error());
    if (v.size() < 2) return detail::fail<P>(invalid_length(1, expecting));
    auto b = Codec<B>::from_value(v[1]);
    if (!b) return detail::fail<P>(b.error());
    if (v.size() > 2) return detail::fail<P>(invalid_length(v.size(), "fewer elements in array"));
    return P(std::move(*a), std::move(*b));
  }
  static Result<P> from_text(TextReader& r) {
    auto c = r.parse_whitespace();
    if (!c) return detail::fail<P>(r.peek_error(detail::kEofValue));
    if (*c != '[') return detail::fail<P>(r.peek_invalid_type(expecting));
    if (auto e = r.enter()) return detail::fail<P>(*e);
    r.eat_char();
    std::optional<Error> err;
    P out;
    bool first = true;
    auto element = [&](std::size_t i, auto& slot) {
      if (err) return;
      auto more = r.seq_next(first);
      if (!more) {
        err = more.error();
      } else if (!*more) {
        err = invalid_length(i, expecting);
      } else {
        auto e = Codec<std::decay_t<decltype(slot)>>::from_text(r);
        if (!e) {
          err = e.error();
        } else {
          slot = std::move(*e);
        }
      }
    };
    element(0, out.first);
    element(1, out.second);
    r.leave();
    auto end_err = r.end_seq();
    if (err) return detail::fail<P>(r.fix_position(*err));
    if (end_err) return detail::fail<P>(r.fix_position(*end_err));
    return out;
  }
  static void write(Writer& w, const P& p) {
    w.begin_array();
    Codec<A>::write(w, p.first);
    Codec<B>::write(w, p.second);
    w.end_array();
  }
};

// ---- records ---------------------------------------------------------------------------

template <Record T>
struct Codec<T> {
  static std::string expecting() { return fmt::format("struct {}", tolvik_record(Tag<T>{}).name); }
  static Result<T> from_value(const Value& v) {
    return detail::record_from_value<T>(v, expecting(), false);
  }
  static Result<T> from_text(TextReader& r) { return detail::record_from_text<T>(r, expecting()); }
  static void write(Writer& w, const T& v) { detail::record_write(w, v); }
};

namespace detail {

template <class T>
Result<T> record_from_value(const Value& v, std::string_view what, bool in_variant) {
  constexpr auto desc = tolvik_record(Tag<T>{});
  constexpr std::size_t N = decltype(desc)::size;
  T out{};
  std::optional<Error> err;
  if (v.is_array()) {
    for_each_field(desc.fields, [&](const auto& f, std::size_t i) {
      if (err) return;
      if (i >= v.size()) {
        err = invalid_length(i, expected_struct_with(what, N));
        return;
      }
      using M = typename std::decay_t<decltype(f)>::type;
      auto r = Codec<M>::from_value(v[i]);
      if (!r) {
        err = r.error();
      } else {
        out.*(f.member) = std::move(*r);
      }
    });
    if (err) return fail<T>(*err);
    if (v.size() > N) {
      // Inside a tagged union the fields come from the buffered rest of the array.
      return fail<T>(in_variant ? invalid_length(v.size(), expected_in_seq(N))
                                : invalid_length(v.size(), "fewer elements in array"));
    }
    return out;
  }
  if (v.is_object()) {
    std::array<bool, N + 1> seen{};
    for (const auto& [key, member] : v.items()) {
      for_each_field(desc.fields, [&](const auto& f, std::size_t i) {
        if (err || seen[i] || f.name != key) return;
        seen[i] = true;
        using M = typename std::decay_t<decltype(f)>::type;
        auto r = Codec<M>::from_value(member);
        if (!r) {
          err = r.error();
        } else {
          out.*(f.member) = std::move(*r);
        }
      });
      if (err) return fail<T>(*err);
    }
    for_each_field(desc.fields, [&](const auto& f, std::size_t i) {
      using M = typename std::decay_t<decltype(f)>::type;
      if (err || seen[i]) return;
      if constexpr (is_optional<M>::value) {
        out.*(f.member) = std::nullopt;
      } else {
        err = missing_field(f.name);
      }
    });
    if (err) return fail<T>(*err);
    return out;
  }
  return fail<T>(invalid_type(describe(v), what));
}

template <class T>
Result<T> record_from_text(TextReader& r, std::string_view what) {
  constexpr auto desc = tolvik_record(Tag<T>{});
  constexpr std::size_t N = decltype(desc)::size;
  auto c = r.parse_whitespace();
  if (!c) return fail<T>(r.peek_error(kEofValue));
  if (*c != '[' && *c != '{') return fail<T>(r.peek_invalid_type(what));
  if (auto e = r.enter()) return fail<T>(*e);
  r.eat_char();
  T out{};
  std::optional<Error> err;
  bool first = true;
  if (*c == '[') {
    for_each_field(desc.fields, [&](const auto& f, std::size_t i) {
      if (err) return;
      auto more = r.seq_next(first);
      if (!more) {
        err = more.error();
        return;
      }
      if (!*more) {
        err = invalid_length(i, expected_struct_with(what, N));
        return;
      }
      using M = typename std::decay_t<decltype(f)>::type;
      auto v = Codec<M>::from_text(r);
      if (!v) {
        err = v.error();
      } else {
        out.*(f.member) = std::move(*v);
      }
    });
    r.leave();
    auto end_err = r.end_seq();
    if (err) return fail<T>(r.fix_position(*err));
    if (end_err) return fail<T>(r.fix_position(*end_err));
    return out;
  }
  std::array<bool, N + 1> seen{};
  while (!err) {
    auto key = r.map_next_key(first);
    if (!key) {
      err = key.error();
      break;
    }
    if (!*key) break;
    bool matched = false;
    for_each_field(desc.fields, [&](const auto& f, std::size_t i) {
      if (matched || err || f.name != **key) return;
      matched = true;
      if (seen[i]) {
        err = duplicate_field(f.name);
        return;
      }
      seen[i] = true;
      if (auto e = r.parse_object_colon()) {
        err = *e;
        return;
      }
      using M = typename std::decay_t<decltype(f)>::type;
      auto v = Codec<M>::from_text(r);
      if (!v) {
        err = v.error();
      } else {
        out.*(f.member) = std::move(*v);
      }
    });
    if (!matched && !err) {
      if (auto e = r.parse_object_colon()) {
        err = *e;
      } else if (auto e2 = r.ignore_value()) {
        err = *e2;
      }
    }
  }
  if (!err) {
    for_each_field(desc.fields, [&](const auto& f, std::size_t i) {
      using M = typename std::decay_t<decltype(f)>::type;
      if (err || seen[i]) return;
      if constexpr (is_optional<M>::value) {
        out.*(f.member) = std::nullopt;
      } else {
        err = missing_field(f.name);
      }
    });
  }
  r.leave();
  auto end_err = r.end_map();
  if (err) return fail<T>(r.fix_position(*err));
  if (end_err) return fail<T>(r.fix_position(*end_err));
  return out;
}

template <class T>
void record_fields_write(Writer& w, const T& v) {
  constexpr auto desc = tolvik_record(Tag<T>{});
  if constexpr (decltype(desc)::size == 0) return;
  for_each_field(desc.fields, [&](const auto& f, std::size_t) {
    using M = typename std::decay_t<decltype(f)>::type;
    w.key(f.name);
    Codec<M>::write(w, v.*(f.member));
  });
}

template <class T>
void record_write(Writer& w, const T& v) {
  w.begin_object();
  record_fields_write(w, v);
  w.end_object();
}

}  // namespace detail

// ---- tagged unions ---------------------------------------------------------------------

template <TaggedUnion V>
struct Codec<V> {
  static constexpr auto desc = tolvik_tagged(Tag<V>{});
  static constexpr std::size_t N = std::variant_size_v<V>;
  static_assert(desc.tags.size() == N, "one tag per alternative");
  static_assert(detail::tags_distinct(desc.tags), "every alternative needs a tag of its own");

  static std::string expecting() { return fmt::format("internally tagged enum {}", desc.name); }

  static Result<std::size_t> identify(const Value& t) {
    if (t.is_string()) {
      const auto& s = t.get_ref<const std::string&>();
      for (std::size_t i = 0; i < N; ++i) {
        if (desc.tags[i] == s) return i;
      }
      return detail::fail<std::size_t>(unknown_variant(s, desc.tags));
    }
    if (desc.index_tags) {
      auto n = detail::value_number(t);
      if (n && n->kind == Number::Kind::Unsigned) {
        if (n->u < N) return static_cast<std::size_t>(n->u);
        return detail::fail<std::size_t>(
            invalid_value(describe_unsigned(n->u), fmt::format("variant index 0 <= i < {}", N)));
      }
    }
    return detail::fail<std::size_t>(invalid_type(describe(t), "variant identifier"));
  }

  template <std::size_t... I>
  static Result<V> read_alternative(std::size_t index, const Value& body,
                                    std::index_sequence<I...>) {
    Result<V> out = detail::fail<V>(Error{});
    (
        [&] {
          if (index != I) return;
          using A = std::variant_alternative_t<I, V>;
          auto what = fmt::format("struct variant {}::{}", desc.name, tolvik_record(Tag<A>{}).name);
          auto r = detail::record_from_value<A>(body, what, true);
          if (!r) {
            out = detail::fail<V>(r.error());
          } else {
            out = V(std::in_place_index<I>, std::move(*r));
          }
        }(),
        ...);
    return out;
  }

  static Result<V> from_value(const Value& v) {
    std::optional<std::size_t> index;
    Value body;
    if (v.is_object()) {
      body = Value::object();
      for (const auto& [key, member] : v.items()) {
        if (key == desc.tag) {
          auto id = identify(member);
          if (!id) return detail::fail<V>(id.error());
          index = *id;
        } else {
          body[key] = member;
        }
      }
      if (!index) return detail::fail<V>(missing_field(desc.tag));
    } else if (v.is_array()) {
      if (v.empty()) return detail::fail<V>(missing_field(desc.tag));
      auto id = identify(v[0]);
      if (!id) return detail::fail<V>(id.error());
      index = *id;
      body = Value::array();
      for (std::size_t i = 1; i < v.size(); ++i) body.push_back(v[i]);
    } else {
      return detail::fail<V>(invalid_type(describe(v), expecting()));
    }
    return read_alternative(*index, body, std::make_index_sequence<N>{});
  }

  static Result<V> from_text(TextReader& r) {
    // The value is buffered first, as the tag may come after the fields; a member named twice
    // at its top level is still an error.
    auto c = r.parse_whitespace();
    if (c == '{') {
      TextReader probe = r;
      probe.eat_char();
      bool first = true;
      std::vector<std::string> keys;
      while (true) {
        auto key = probe.map_next_key(first);
        if (!key || !*key) break;
        for (const auto& k : keys) {
          if (k == **key) {
            auto skipped = r.ignore_value();
            if (skipped) return detail::fail<V>(*skipped);
            return detail::fail<V>(r.fix_position(duplicate_field(k)));
          }
        }
        keys.push_back(**key);
        if (probe.parse_object_colon() || probe.ignore_value()) break;
      }
    }
    auto value = r.parse_value();
    if (!value) return detail::fail<V>(value.error());
    auto out = from_value(*value);
    if (!out) return detail::fail<V>(r.fix_position(out.error()));
    return out;
  }

  static void write(Writer& w, const V& v) {
    std::visit(
        [&](const auto& alt) {
          w.begin_object();
          w.key(desc.tag);
          w.string(desc.tags[v.index()]);
          detail::record_fields_write(w, alt);
          w.end_object();
        },
        v);
  }
};

}  // namespace tolvik::json
