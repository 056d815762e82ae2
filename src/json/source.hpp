// The two sources a typed value is read from: a parsed value, or the text itself. Both give the
// codecs the same steps (a scalar, a null, an array or object walked item by item), so each
// type's reading is written once (codec.hpp) and reads both alike. They differ only in what one
// of them alone can see: positions, a member named twice, and an array's elements past the end
// of a fixed-size reader (text: "trailing characters"; a value: "invalid length N, ...").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/error.hpp"
#include "json/text_reader.hpp"

namespace tolvik::json {

// The containers a reader takes where it wants one.
enum class Shape { Array, Object, Either };

namespace detail {
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
}  // namespace detail

// Reading straight from text: each step moves the reader past what it read.
class TextSource {
 public:
  explicit TextSource(TextReader& r) : r_(&r) {}

  // An opened array or object, walked item by item and closed by finish().
  class Container {
   public:
    [[nodiscard]] bool is_array() const { return array_; }
    // Elements known beforehand (none: a text is not counted here).
    [[nodiscard]] std::size_t size_hint() const { return 0; }
    // True when another element follows; element() then reads it.
    [[nodiscard]] Result<bool> next() { return r_->seq_next(first_); }
    [[nodiscard]] TextSource element() const { return TextSource(*r_); }
    // True when another member follows, its name put in `key`; member() or skip_member() then.
    [[nodiscard]] Result<bool> next_key(std::string& key) {
      auto more = r_->map_next(first_);
      if (!more || !*more) return more;
      key.clear();
      if (auto e = r_->parse_str(key)) return std::unexpected(*e);
      return true;
    }
    [[nodiscard]] Result<TextSource> member() {
      if (auto e = r_->parse_object_colon()) return std::unexpected(*e);
      return TextSource(*r_);
    }
    [[nodiscard]] std::optional<Error> skip_member() {
      if (auto e = r_->parse_object_colon()) return e;
      return r_->ignore_value();
    }
    // Closes the container, also after `err` stopped its reading; the error that is returned
    // gets the position where reading stopped.
    [[nodiscard]] std::optional<Error> finish(std::optional<Error> err) {
      r_->leave();
      auto end_err = array_ ? r_->end_seq() : r_->end_map();
      if (err) return r_->fix_position(std::move(*err));
      if (end_err) return r_->fix_position(std::move(*end_err));
      return std::nullopt;
    }

   private:
    friend class TextSource;
    Container(TextReader& r, bool array) : r_(&r), array_(array) {}

    TextReader* r_;
    bool array_;
    bool first_ = true;
  };

  [[nodiscard]] Result<std::string> string(std::string_view expecting) {
    auto c = next_byte();
    if (!c) return std::unexpected(c.error());
    if (*c != '"') return std::unexpected(r_->peek_invalid_type(expecting));
    r_->eat_char();
    return r_->parse_str();
  }
  [[nodiscard]] Result<bool> boolean(std::string_view expecting) {
    auto c = next_byte();
    if (!c) return std::unexpected(c.error());
    if (*c != 't' && *c != 'f') return std::unexpected(r_->peek_invalid_type(expecting));
    r_->eat_char();
    if (auto e = r_->parse_ident(*c == 't' ? "rue" : "alse")) return std::unexpected(*e);
    return *c == 't';
  }
  [[nodiscard]] Result<Number> number(std::string_view expecting) {
    auto c = next_byte();
    if (!c) return std::unexpected(c.error());
    if (*c == '-') {
      r_->eat_char();
      return r_->parse_integer(false);
    }
    if (*c >= '0' && *c <= '9') return r_->parse_integer(true);
    return std::unexpected(r_->peek_invalid_type(expecting));
  }
  // True when a null comes; it is then consumed.
  [[nodiscard]] Result<bool> null() {
    if (r_->parse_whitespace() != 'n') return false;
    r_->eat_char();
    if (auto e = r_->parse_ident("ull")) return std::unexpected(*e);
    return true;
  }
  [[nodiscard]] Result<Value> value() { return r_->parse_value(); }
  // Opens the array or object that comes, if `shape` takes it.
  [[nodiscard]] Result<Container> open(std::string_view expecting, Shape shape) {
    auto c = next_byte();
    if (!c) return std::unexpected(c.error());
    const bool array = *c == '[';
    const bool fits = array ? shape != Shape::Object : *c == '{' && shape != Shape::Array;
    if (!fits) return std::unexpected(r_->peek_invalid_type(expecting));
    if (auto e = r_->enter()) return std::unexpected(*e);
    r_->eat_char();
    return Container(*r_, array);
  }
  // An error of what was read gets the position where reading stopped.
  [[nodiscard]] Error at(Error e) const { return r_->fix_position(std::move(e)); }
  // Reads the value that comes by way of its parsed form, for a reader that must see all of
  // it first; a member named twice at its top level is refused all the same.
  template <class F>
  auto through_value(F&& read) -> std::invoke_result_t<F, const Value&> {
    if (auto e = r_->refuse_repeated_member()) return std::unexpected(*e);
    auto value = r_->parse_value();
    if (!value) return std::unexpected(value.error());
    auto out = read(std::as_const(*value));
    if (!out) return std::unexpected(at(out.error()));
    return out;
  }

 private:
  // The next byte after white space; at the end, the error of a missing value.
  [[nodiscard]] Result<char> next_byte() {
    auto c = r_->parse_whitespace();
    if (!c) return std::unexpected(r_->peek_error(detail::kEofValue));
    return *c;
  }

  TextReader* r_;
};

// Reading from a parsed value: errors carry no position.
class ValueSource {
 public:
  // `in_variant`: the buffered rest of a tagged union's array, whose extra elements are counted
  // against the alternative's fields as a sequence's.
  explicit ValueSource(const Value& v, bool in_variant = false) : v_(&v), in_variant_(in_variant) {}

  class Container {
   public:
    [[nodiscard]] bool is_array() const { return v_->is_array(); }
    [[nodiscard]] std::size_t size_hint() const { return v_->size(); }
    [[nodiscard]] Result<bool> next() {
      if (index_ >= v_->size()) return false;
      ++index_;
      return true;
    }
    [[nodiscard]] ValueSource element() const {
      return ValueSource(v_->get_ref<const Value::array_t&>()[index_ - 1]);
    }
    [[nodiscard]] Result<bool> next_key(std::string& key) {
      if (member_ == end_) return false;
      key = member_->first;
      return true;
    }
    [[nodiscard]] Result<ValueSource> member() { return ValueSource((member_++)->second); }
    [[nodiscard]] std::optional<Error> skip_member() {
      ++member_;
      return std::nullopt;
    }
    // Elements left over when a fixed-size reader is done are an error.
    [[nodiscard]] std::optional<Error> finish(std::optional<Error> err) const {
      if (err) return err;
      if (v_->is_array() && index_ < v_->size()) {
        return invalid_length(v_->size(),
                              in_variant_ ? expected_in_seq(index_) : "fewer elements in array");
      }
      return std::nullopt;
    }

   private:
    friend class ValueSource;
    Container(const Value& v, bool in_variant) : v_(&v), in_variant_(in_variant) {
      if (v.is_object()) {
        const auto& members = v.get_ref<const Value::object_t&>();
        member_ = members.begin();
        end_ = members.end();
      }
    }

    const Value* v_;
    bool in_variant_;
    std::size_t index_ = 0;
    Value::object_t::const_iterator member_{}, end_{};
  };

  [[nodiscard]] Result<std::string> string(std::string_view expecting) const {
    if (v_->is_string()) return v_->get_ref<const std::string&>();
    return std::unexpected(mismatch(expecting));
  }
  [[nodiscard]] Result<bool> boolean(std::string_view expecting) const {
    if (v_->is_boolean()) return v_->get<bool>();
    return std::unexpected(mismatch(expecting));
  }
  [[nodiscard]] Result<Number> number(std::string_view expecting) const {
    Number n;
    if (v_->is_number_unsigned()) {
      n.u = v_->get<std::uint64_t>();
    } else if (v_->is_number_integer()) {
      // Only negative integers are kept signed (the parser stores the others unsigned).
      auto i = v_->get<std::int64_t>();
      if (i >= 0) {
        n.u = static_cast<std::uint64_t>(i);
      } else {
        n.kind = Number::Kind::Signed;
        n.i = i;
      }
    } else if (v_->is_number_float()) {
      n.kind = Number::Kind::Float;
      n.f = v_->get<double>();
    } else {
      return std::unexpected(mismatch(expecting));
    }
    return n;
  }
  [[nodiscard]] Result<bool> null() const { return v_->is_null(); }
  [[nodiscard]] Result<Value> value() const { return *v_; }
  [[nodiscard]] Result<Container> open(std::string_view expecting, Shape shape) const {
    const bool fits =
        v_->is_array() ? shape != Shape::Object : v_->is_object() && shape != Shape::Array;
    if (!fits) return std::unexpected(mismatch(expecting));
    return Container(*v_, in_variant_);
  }
  [[nodiscard]] Error at(Error e) const { return e; }
  template <class F>
  auto through_value(F&& read) const -> std::invoke_result_t<F, const Value&> {
    return read(std::as_const(*v_));
  }

 private:
  [[nodiscard]] Error mismatch(std::string_view expecting) const {
    return invalid_type(describe(*v_), expecting);
  }

  const Value* v_;
  bool in_variant_;
};

}  // namespace tolvik::json
