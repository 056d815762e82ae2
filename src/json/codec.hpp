// Codecs: how each C++ type is read and written. Each codec reads through a source (source.hpp),
// so one reading serves a parsed value and the text alike: Codec<T>::read(ValueSource(v)) or
// Codec<T>::read(TextSource(reader)). Records and tagged unions are described once (see
// record.hpp) and read by the generic codecs below, in both forms the system meets: an object
// of named members, or an array of member values in declaration order (for a tagged union, the
// tag first).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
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
#include "json/source.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace tolvik::json {

// Only declared. Each supported type gets a specialization below, and the Enable slot lets the
// integer and floating point ones be picked by enable_if. A type with no matching specialization
// fails to compile, because this template is incomplete.
template <class T, class Enable = void>
struct Codec;

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// default_unnamed uses this to let an optional field be left out of an object, where any other
// field is required.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// True when every tag is given and no two are the same.
template <std::size_t N>
constexpr bool tags_distinct(const std::array<std::string_view, N>& tags) {
  // Evaluated at compile time for the static_assert in the tagged union codec. An empty tag fails
  // at once, and each pair is compared. For example {"a","b","a"} fails when i=0 and j=2.
  for (std::size_t i = 0; i < N; ++i) {
    if (tags[i].empty()) return false;
    for (std::size_t j = i + 1; j < N; ++j) {
      if (tags[i] == tags[j]) return false;
    }
  }
  return true;
}

// Calls f(field, index) for each field descriptor. The comma fold runs left to right, so the index
// matches the field's declaration position, which is also its slot in the `seen` flags and its
// element position in array form.
template <class Tuple, class F>
constexpr void for_each_field(const Tuple& t, F&& f) {
  std::apply(
      [&](const auto&... fs) {
        std::size_t i = 0;
        (f(fs, i++), ...);
      },
      t);
}

// Builds the failed form of Result<T>, so that each reader can return an Error directly.
template <class T>
Result<T> fail(Error e) {
  return std::unexpected(std::move(e));
}

// Reads a T into `slot` from the source `src`.
template <class T, class S>
std::optional<Error> read_into(T& slot, S src) {
  // On failure `slot` keeps its previous value, and the error is handed back for the caller to
  // stop on.
  auto v = Codec<T>::read(src);
  if (!v) return std::move(v.error());
  slot = std::move(*v);
  return std::nullopt;
}

// Declared ahead because the record codec below calls them before their definitions.
template <class T, class S>
Result<T> read_record(S src, std::string_view what);
template <class T>
void record_write(Writer& w, const T& v);

}  // namespace detail

// ---- scalars ---------------------------------------------------------------------------

template <>
struct Codec<std::string> {
  static constexpr std::string_view expecting = "a string";
  template <class S>
  static Result<std::string> read(S src) {
    return src.string(expecting);
  }
  static void write(Writer& w, const std::string& s) { w.string(s); }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expecting = "a boolean";
  template <class S>
  static Result<bool> read(S src) {
    return src.boolean(expecting);
  }
  static void write(Writer& w, bool b) { w.boolean(b); }
};

// Names used in "expected …" messages. Any integral type not listed here, including other widths,
// is reported as "i64", and uint64_t appears as "usize".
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
  // Unsigned numbers pass when they are at most I's max. Signed numbers are accepted only for a
  // signed I, checked against its minimum. Floats are always refused, even whole ones. For example
  // 300 into u8 gives "invalid value: integer `300`, expected u8", -1 into u8 gives "invalid
  // value: integer `-1`, expected u8", and 3.0 into i32 gives "invalid type: floating point `3.0`,
  // expected i32".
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
  template <class S>
  static Result<I> read(S src) {
    auto n = src.number(expecting);
    if (!n) return detail::fail<I>(n.error());
    auto out = from_number(*n);
    // A range error found after reading goes through src.at(); an error from number() itself is
    // returned as it came.
    if (!out) return detail::fail<I>(src.at(out.error()));
    return out;
  }
  // Widened to 64 bits of the same signedness, so the writer needs only two integer overloads.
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
  // Every number kind is accepted, and integers are converted with normal C++ rounding. A u64
  // above 2^53 read as double can therefore change, for example 9007199254740993 becomes
  // 9007199254740992.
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
  template <class S>
  static Result<F> read(S src) {
    auto n = src.number(expecting);
    if (!n) return detail::fail<F>(n.error());
    return from_number(*n);
  }
  static void write(Writer& w, F v) { w.number(static_cast<double>(v)); }
};

// Any JSON value, kept as it is.
template <>
struct Codec<Value> {
  template <class S>
  static Result<Value> read(S src) {
    return src.value();
  }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

// Write-only: there is no read, so RawJson can be emitted but not decoded through Codec.
template <>
struct Codec<RawJson> {
  static void write(Writer& w, const RawJson& v) { w.raw(v.text); }
};

// ---- containers ------------------------------------------------------------------------

// Absent or null: not given.
template <class T>
struct Codec<std::optional<T>> {
  template <class S>
  static Result<std::optional<T>> read(S src) {
    // The null check comes first, and Codec<T> is asked only for a non-null value. A field that is
    // wholly absent from an object is set to nullopt by default_unnamed instead.
    auto null = src.null();
    if (!null) return detail::fail<std::optional<T>>(null.error());
    if (*null) return std::optional<T>{};
    auto v = Codec<T>::read(src);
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
  // `capacity`: room to reserve, for a list whose length is known beforehand.
  template <class S>
  static Result<std::vector<T>> read(S src, std::size_t capacity = 0) {
    // Reserves the larger of the caller's capacity and the sequence's own size hint. The loop ends
    // when next() reports no more elements. An error from next() or from an element stops it
    // early, and finish() is then given that error and decides the final outcome.
    auto seq = src.open(expecting, Shape::Array);
    if (!seq) return detail::fail<std::vector<T>>(seq.error());
    std::vector<T> out;
    out.reserve(std::max(capacity, seq->size_hint()));
    std::optional<Error> err;
    while (true) {
      auto more = seq->next();
      if (!more) {
        err = more.error();
        break;
      }
      if (!*more) break;
      auto item = Codec<T>::read(seq->element());
      if (!item) {
        err = item.error();
        break;
      }
      out.push_back(std::move(*item));
    }
    if (auto e = seq->finish(std::move(err))) return detail::fail<std::vector<T>>(*e);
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
  template <class S>
  static Result<P> read(S src) {
    // The second element is read only if the first succeeded. A one-element array fails in
    // element() with "invalid length 1, expected a tuple of size 2", and any elements past the
    // second are left for finish() to judge.
    auto seq = src.open(expecting, Shape::Array);
    if (!seq) return detail::fail<P>(seq.error());
    P out;
    auto err = element(*seq, 0, out.first);
    if (!err) err = element(*seq, 1, out.second);
    if (auto e = seq->finish(std::move(err))) return detail::fail<P>(*e);
    return out;
  }
  static void write(Writer& w, const P& p) {
    w.begin_array();
    Codec<A>::write(w, p.first);
    Codec<B>::write(w, p.second);
    w.end_array();
  }

 private:
  template <class C, class M>
  static std::optional<Error> element(C& seq, std::size_t i, M& slot) {
    auto more = seq.next();
    if (!more) return more.error();
    if (!*more) return invalid_length(i, expecting);
    return detail::read_into(slot, seq.element());
  }
};

// ---- records ---------------------------------------------------------------------------

template <Record T>
struct Codec<T> {
  // Gives for example "struct Foo", which is also passed down as `what` for length and type
  // messages.
  static std::string expecting() { return fmt::format("struct {}", tolvik_record(Tag<T>{}).name); }
  template <class S>
  static Result<T> read(S src) {
    return detail::read_record<T>(src, expecting());
  }
  static void write(Writer& w, const T& v) { detail::record_write(w, v); }
};

namespace detail {

// The descriptor is built once at compile time, and field_count is its size, used to size the
// `seen` flags and in length messages.
template <class T>
inline constexpr auto record_desc = tolvik_record(Tag<T>{});
template <class T>
inline constexpr std::size_t field_count = decltype(record_desc<T>)::size;

// The fields in declaration order, from an array of exactly that many elements.
template <class T, class C>
std::optional<Error> read_positional(C& seq, T& out, std::string_view what) {
  // After the first error the remaining fields are skipped. A short array reports the index it ran
  // out at: a three-field Foo read from [1,2] gives "invalid length 2, expected struct Foo with 3
  // elements". Extra elements are left for finish().
  std::optional<Error> err;
  for_each_field(record_desc<T>.fields, [&](const auto& f, std::size_t i) {
    if (err) return;
    auto more = seq.next();
    if (!more) {
      err = more.error();
    } else if (!*more) {
      err = invalid_length(i, expected_struct_with(what, field_count<T>));
    } else {
      err = read_into(out.*(f.member), seq.element());
    }
  });
  return err;
}

// One member of an object: the field of that name, read once, or skipped when no field has it.
template <class T, class C>
std::optional<Error> read_member(C& map, std::string_view key, std::span<bool> seen, T& out) {
  // Only the first field whose name equals the key is used. A key seen before yields
  // duplicate_field, and the member's value is not read. A key that matches no field has its value
  // skipped, so unknown members are ignored.
  std::optional<Error> err;
  bool matched = false;
  for_each_field(record_desc<T>.fields, [&](const auto& f, std::size_t i) {
    if (matched || f.name != key) return;
    matched = true;
    if (seen[i]) {
      err = duplicate_field(f.name);
      return;
    }
    seen[i] = true;
    auto member = map.member();
    if (!member) {
      err = member.error();
    } else {
      err = read_into(out.*(f.member), *member);
    }
  });
  if (!matched) return map.skip_member();
  return err;
}

// Fields no member named: an optional one is not given, any other is missing.
template <class T>
std::optional<Error> default_unnamed(std::span<const bool> seen, T& out) {
  // Walks the fields in declaration order. An unseen optional is set to nullopt, and the first
  // unseen required field is reported as missing, after which the rest are left alone.
  std::optional<Error> err;
  for_each_field(record_desc<T>.fields, [&](const auto& f, std::size_t i) {
    using M = typename std::decay_t<decltype(f)>::type;
    if (err || seen[i]) return;
    if constexpr (is_optional<M>::value) {
      out.*(f.member) = std::nullopt;
    } else {
      err = missing_field(f.name);
    }
  });
  return err;
}

// The fields by name, from an object's members.
template <class T, class C>
std::optional<Error> read_named(C& map, T& out) {
  // One flag per field, in the same order as for_each_field's indices. The extra slot is never
  // indexed. `key` is refilled by each next_key() call.
  std::array<bool, field_count<T> + 1> seen{};
  std::string key;
  while (true) {
    auto more = map.next_key(key);
    if (!more) return more.error();
    if (!*more) break;
    if (auto e = read_member(map, key, seen, out)) return e;
  }
  return default_unnamed(std::span<const bool>(seen), out);
}

template <class T, class S>
Result<T> read_record(S src, std::string_view what) {
  // Shape::Either admits both the object and the array form. T must be default-constructible,
  // because fields are assigned into `out` one at a time. finish() receives any reading error and
  // has the last word.
  auto container = src.open(what, Shape::Either);
  if (!container) return fail<T>(container.error());
  T out{};
  auto err =
      container->is_array() ? read_positional(*container, out, what) : read_named(*container, out);
  if (auto e = container->finish(std::move(err))) return fail<T>(*e);
  return out;
}

template <class T>
void record_fields_write(Writer& w, const T& v) {
  // A record with no fields writes nothing between the braces.
  if constexpr (field_count<T> == 0) return;
  for_each_field(record_desc<T>.fields, [&](const auto& f, std::size_t) {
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

  // The value is read as a whole, as the tag may come after the fields.
  template <class S>
  static Result<V> read(S src) {
    // The source hands over one parsed Value, because in object form the tag member may come after
    // the fields it selects.
    return src.through_value(&from_parsed);
  }

  // Always written as an object: the tag key first, with the alternative's name taken from its
  // variant index, then that alternative's own fields.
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

 private:
  // A string must equal one of the tags, or the error lists them all. A number is accepted only
  // when desc.index_tags is set and it is unsigned: with N=3, 1 picks the second alternative and 5
  // gives "invalid value: integer `5`, expected variant index 0 <= i < 3". Negative numbers,
  // floats and other types fail as "invalid type: …, expected variant identifier".
  static Result<std::size_t> identify(const Value& t) {
    if (t.is_string()) {
      const auto& s = t.get_ref<const std::string&>();
      for (std::size_t i = 0; i < N; ++i) {
        if (desc.tags[i] == s) return i;
      }
      return detail::fail<std::size_t>(unknown_variant(s, desc.tags));
    }
    if (desc.index_tags && t.is_number()) {
      auto n = ValueSource(t).number("variant identifier");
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
    // Starts as a failure with an empty Error. Exactly one lambda in the fold matches `index`,
    // since identify only returns values below N, and it replaces `out` with the decoded
    // alternative or its error. The message names both the union and the alternative, for example
    // "struct variant Shape::Circle".
    Result<V> out = detail::fail<V>(Error{});
    (
        [&] {
          if (index != I) return;
          using A = std::variant_alternative_t<I, V>;
          auto what = fmt::format("struct variant {}::{}", desc.name, tolvik_record(Tag<A>{}).name);
          auto r = detail::read_record<A>(ValueSource(body, true), what);
          if (!r) {
            out = detail::fail<V>(r.error());
          } else {
            out = V(std::in_place_index<I>, std::move(*r));
          }
        }(),
        ...);
    return out;
  }

  // The tag, then the alternative it names from the other members (or elements).
  static Result<V> from_parsed(const Value& v) {
    // In object form every non-tag member is copied into `body`. If the tag key occurs more than
    // once, the last valid one decides. In array form element 0 is the tag and the remaining
    // elements become `body`, so an empty array is reported as a missing tag. Any other JSON type
    // is refused as "internally tagged enum …".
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
};

}  // namespace tolvik::json
