// Record descriptions: the light half of the JSON layer, for headers that declare records.
// It holds only what a description needs (no codecs, no parser); the files that read or write
// records include json/json.hpp, which brings the codecs that walk these descriptions.
//
// A record is described once, next to its type, by a function found through lookup by type:
//
//   struct GeneralConfig { std::string theme; std::string language; bool auto_start = false; };
//   constexpr auto tolvik_record(json::Tag<GeneralConfig>) {
//     return json::record("GeneralConfig", json::field("theme", &GeneralConfig::theme),
//                         json::field("language", &GeneralConfig::language),
//                         json::field("auto_start", &GeneralConfig::auto_start));
//   }
//
// and a tagged union (a std::variant of records) by `tolvik_tagged` returning json::tagged(...).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "json/error.hpp"

namespace tolvik::json {

// A parsed JSON value. Declared only: a header that holds one by value includes json/value.hpp.
using Value = nlohmann::json;

template <class T>
struct Tag {};

// One member of a record: its JSON name and the C++ member it fills.
template <class Owner, class M>
struct Field {
  using type = M;
  std::string_view name;
  M Owner::*member;
};

template <class Owner, class M>
constexpr Field<Owner, M> field(std::string_view name, M Owner::*member) {
  return {name, member};
}

template <class... Fs>
struct RecordDesc {
  std::string_view name;
  std::tuple<Fs...> fields;
  std::string_view tag = {};  // the tag naming it as an alternative of a tagged union
  static constexpr std::size_t size = sizeof...(Fs);

  // The same record, named `t` where it stands as an alternative of a tagged union.
  constexpr RecordDesc tagged_as(std::string_view t) const {
    RecordDesc d = *this;
    d.tag = t;
    return d;
  }
};

template <class... Fs>
constexpr RecordDesc<Fs...> record(std::string_view name, Fs... fields) {
  return {name, std::tuple<Fs...>(fields...)};
}

// A union tagged by a member ("type") beside the variant's fields; `tags[i]` is the tag each
// alternative's own description carries (see tagged()). `index_tags` also admits the tag as
// the variant's index (0..N-1).
template <std::size_t N>
struct TaggedDesc {
  std::string_view name;
  std::string_view tag;
  bool index_tags;
  std::array<std::string_view, N> tags;
};

// Records and tagged unions are found by argument-dependent lookup of these two functions,
// declared next to the type in its own namespace.
template <class T>
concept Record = requires {
  tolvik_record(Tag<T>{});
};
template <class T>
concept TaggedUnion = requires {
  tolvik_tagged(Tag<T>{});
};

// A value already written as compact JSON (a large reply built in one pass).
struct RawJson {
  std::string text;
};

namespace detail {

template <class V, std::size_t... I>
constexpr TaggedDesc<sizeof...(I)> tagged_from(std::string_view name, std::string_view tag,
                                               bool index_tags, std::index_sequence<I...>) {
  return {name, tag, index_tags, {tolvik_record(Tag<std::variant_alternative_t<I, V>>{}).tag...}};
}

}  // namespace detail

// The description of the tagged union V: each alternative's tag is taken from its own record
// description (record(...).tagged_as("tag")), so a tag cannot drift from its alternative; a
// missing or repeated tag does not compile.
template <class V>
constexpr TaggedDesc<std::variant_size_v<V>> tagged(std::string_view name, std::string_view tag,
                                                    bool index_tags) {
  return detail::tagged_from<V>(name, tag, index_tags,
                                std::make_index_sequence<std::variant_size_v<V>>{});
}

}  // namespace tolvik::json
