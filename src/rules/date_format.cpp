#include "rules/date_format.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tolvik::rules {

namespace {

enum class Padding { Zero, Space, None };

struct Component {
  std::string name;
  std::vector<std::pair<std::string, std::string>> modifiers;
};

struct Item;
using Items = std::vector<Item>;

struct Item {
  enum class Kind { Literal, Component, Optional, First } kind = Kind::Literal;
  std::string literal;
  Component component;
  std::vector<Items> nested;  // Optional: one; First: one or more
};

// What each component admits: modifier keys and their values.
struct ModifierSpec {
  std::string_view key;
  std::vector<std::string_view> values;  // empty: a positive integer
};

const std::vector<ModifierSpec>* modifier_specs(std::string_view name) {
  static const ModifierSpec padding{"padding", {"zero", "space", "none"}};
  static const ModifierSpec case_sensitive{"case_sensitive", {"true", "false"}};
  static const ModifierSpec sign{"sign", {"automatic", "mandatory"}};
  static const std::vector<std::pair<std::string_view, std::vector<ModifierSpec>>> table = {
      {"day", {padding}},
      {"end", {}},
      {"hour", {padding, {"repr", {"24", "12"}}}},
      {"ignore", {{"count", {}}}},
      {"minute", {padding}},
      {"month", {padding, {"repr", {"numerical", "long", "short"}}, case_sensitive}},
      {"offset_hour", {sign, padding}},
      {"offset_minute", {padding}},
      {"offset_second", {padding}},
      {"ordinal", {padding}},
      {"period", {{"case", {"lower", "upper"}}, case_sensitive}},
      {"second", {padding}},
      {"subsecond", {{"digits", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "1+"}}}},
      {"unix_timestamp",
       {{"precision", {"second", "millisecond", "microsecond", "nanosecond"}}, sign}},
      {"weekday",
       {{"repr", {"short", "long", "sunday", "monday"}},
        {"one_indexed", {"true", "false"}},
        case_sensitive}},
      {"week_number", {padding, {"repr", {"iso", "sunday", "monday"}}}},
      {"year",
       {padding,
        {"repr", {"full", "century", "last_two"}},
        {"base", {"calendar", "iso_week"}},
        sign,
        {"range", {"standard", "extended"}}}},
  };
  for (const auto& [n, specs] : table) {
    if (n == name) return &specs;
  }
  return nullptr;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::optional<Items> parse_all() {
    auto items = parse_items(false);
    if (!items || pos_ != s_.size()) return std::nullopt;
    return items;
  }

 private:
  // Items up to the end of the text, or (nested) up to the "]" that closes them.
  std::optional<Items> parse_items(bool nested) {
    Items out;
    std::string literal;
    auto flush = [&] {
      if (!literal.empty()) {
        Item it;
        it.literal = std::move(literal);
        out.push_back(std::move(it));
        literal.clear();
      }
    };
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\\') {
        if (pos_ + 1 >= s_.size()) return std::nullopt;
        char next = s_[pos_ + 1];
        if (next != '[' && next != ']' && next != '\\') return std::nullopt;
        literal += next;
        pos_ += 2;
      } else if (c == ']') {
        if (!nested) return std::nullopt;
        break;
      } else if (c == '[') {
        flush();
        auto item = parse_bracket();
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
      } else {
        literal += c;
        ++pos_;
      }
    }
    flush();
    return out;
  }

  void skip_space() {
    while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
  }

  // "[" items "]", as nested inside [optional ...] and [first ...].
  std::optional<Items> parse_nested() {
    if (pos_ >= s_.size() || s_[pos_] != '[') return std::nullopt;
    ++pos_;
    auto items = parse_items(true);
    if (!items || pos_ >= s_.size() || s_[pos_] != ']') return std::nullopt;
    ++pos_;
    return items;
  }

  std::optional<Item> parse_bracket() {
    ++pos_;  // "["
    std::size_t start = pos_;
    while (pos_ < s_.size() && !is_space(s_[pos_]) && s_[pos_] != ']' && s_[pos_] != '[') ++pos_;
    std::string name(s_.substr(start, pos_ - start));
    if (name.empty()) return std::nullopt;
    Item item;
    if (name == "optional" || name == "first") {
      item.kind = name == "optional" ? Item::Kind::Optional : Item::Kind::First;
      if (pos_ >= s_.size() || !is_space(s_[pos_])) return std::nullopt;
      skip_space();
      do {
        auto nested = parse_nested();
        if (!nested) return std::nullopt;
        item.nested.push_back(std::move(*nested));
        skip_space();
      } while (item.kind == Item::Kind::First && pos_ < s_.size() && s_[pos_] == '[');
      if (pos_ >= s_.size() || s_[pos_] != ']') return std::nullopt;
      ++pos_;
      return item;
    }
    const auto* specs = modifier_specs(name);
    if (!specs) return std::nullopt;
    item.kind = Item::Kind::Component;
    item.component.name = std::move(name);
    while (true) {
      std::size_t before = pos_;
      skip_space();
      if (pos_ >= s_.size()) return std::nullopt;
      if (s_[pos_] == ']') break;
      if (pos_ == before) return std::nullopt;
      std::size_t mstart = pos_;
      while (pos_ < s_.size() && !is_space(s_[pos_]) && s_[pos_] != ']' && s_[pos_] != '[') {
        ++pos_;
      }
      std::string_view modifier = s_.substr(mstart, pos_ - mstart);
      auto colon = modifier.find(':');
      if (colon == std::string_view::npos || colon == 0) return std::nullopt;
      std::string_view key = modifier.substr(0, colon);
      std::string_view value = modifier.substr(colon + 1);
      const ModifierSpec* spec = nullptr;
      for (const auto& m : *specs) {
        if (m.key == key) spec = &m;
      }
      if (!spec) return std::nullopt;
      bool ok = false;
      if (spec->values.empty()) {
        ok = !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos &&
             value.find_first_not_of('0') != std::string_view::npos && value.size() <= 5;
      } else {
        for (auto v : spec->values) ok = ok || v == value;
      }
      if (!ok) return std::nullopt;
      for (const auto& [k, v] : item.component.modifiers) {
        if (k == key) return std::nullopt;
      }
      item.component.modifiers.emplace_back(std::string(key), std::string(value));
    }
    if (item.component.name == "ignore" && item.component.modifiers.empty()) return std::nullopt;
    ++pos_;  // "]"
    return item;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// The broken-down time every component reads.
struct Fields {
  std::int64_t unix_seconds;
  std::uint32_t nanos;
  int year, month, day, hour, minute, second;
  int ordinal;           // 1..366
  int weekday_from_mon;  // Monday 0 .. Sunday 6
  int iso_year, iso_week;
};

int iso_weeks_in_year(int y) {
  auto p = [](int x) { return (x + x / 4 - x / 100 + x / 400) % 7; };
  return p(y) == 4 || p(y - 1) == 3 ? 53 : 52;
}

Fields fields_of(const UtcTime& t) {
  using namespace std::chrono;
  std::int64_t days = t.unix_seconds / 86400;
  std::int64_t sod = t.unix_seconds % 86400;
  if (sod < 0) {
    sod += 86400;
    --days;
  }
  sys_days d{std::chrono::days(days)};
  year_month_day ymd{d};
  Fields f{};
  f.unix_seconds = t.unix_seconds;
  f.nanos = t.nanoseconds;
  f.year = static_cast<int>(ymd.year());
  f.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  f.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  f.hour = static_cast<int>(sod / 3600);
  f.minute = static_cast<int>(sod / 60 % 60);
  f.second = static_cast<int>(sod % 60);
  f.ordinal = static_cast<int>((d - sys_days{ymd.year() / January / 1}).count()) + 1;
  f.weekday_from_mon = static_cast<int>(weekday{d}.iso_encoding()) - 1;
  int week = (f.ordinal - (f.weekday_from_mon + 1) + 10) / 7;
  f.iso_year = f.year;
  if (week < 1) {
    f.iso_year = f.year - 1;
    week = iso_weeks_in_year(f.iso_year);
  } else if (week > iso_weeks_in_year(f.year)) {
    f.iso_year = f.year + 1;
    week = 1;
  }
  f.iso_week = week;
  return f;
}

std::string_view modifier(const Component& c, std::string_view key, std::string_view fallback) {
  for (const auto& [k, v] : c.modifiers) {
    if (k == key) return v;
  }
  return fallback;
}

Padding padding_of(const Component& c) {
  auto p = modifier(c, "padding", "zero");
  return p == "space" ? Padding::Space : p == "none" ? Padding::None : Padding::Zero;
}

void put_padded(std::string& out, std::uint64_t value, std::size_t width, Padding padding) {
  auto digits = fmt::format("{}", value);
  if (padding != Padding::None && digits.size() < width) {
    out.append(width - digits.size(), padding == Padding::Zero ? '0' : ' ');
  }
  out += digits;
}

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

bool write_component(std::string& out, const Component& c, const Fields& f) {
  const auto& n = c.name;
  Padding pad = padding_of(c);
  if (n == "day") {
    put_padded(out, static_cast<unsigned>(f.day), 2, pad);
  } else if (n == "end") {
  } else if (n == "hour") {
    int h = f.hour;
    if (modifier(c, "repr", "24") == "12") h = h % 12 == 0 ? 12 : h % 12;
    put_padded(out, static_cast<unsigned>(h), 2, pad);
  } else if (n == "ignore") {
    return false;  // only meaningful when parsing a time
  } else if (n == "minute") {
    put_padded(out, static_cast<unsigned>(f.minute), 2, pad);
  } else if (n == "month") {
    auto repr = modifier(c, "repr", "numerical");
    auto name = kMonths[static_cast<std::size_t>(f.month - 1)];
    if (repr == "long") {
      out += name;
    } else if (repr == "short") {
      out += name.substr(0, 3);
    } else {
      put_padded(out, static_cast<unsigned>(f.month), 2, pad);
    }
  } else if (n == "offset_hour") {
    if (modifier(c, "sign", "automatic") == "mandatory") out += '+';
    put_padded(out, 0, 2, pad);
  } else if (n == "offset_minute" || n == "offset_second") {
    put_padded(out, 0, 2, pad);
  } else if (n == "ordinal") {
    put_padded(out, static_cast<unsigned>(f.ordinal), 3, pad);
  } else if (n == "period") {
    bool pm = f.hour >= 12;
    bool lower = modifier(c, "case", "upper") == "lower";
    out += pm ? (lower ? "pm" : "PM") : (lower ? "am" : "AM");
  } else if (n == "second") {
    put_padded(out, static_cast<unsigned>(f.second), 2, pad);
  } else if (n == "subsecond") {
    auto digits = fmt::format("{:09}", f.nanos);
    auto want = modifier(c, "digits", "1+");
    if (want == "1+") {
      auto last = digits.find_last_not_of('0');
      digits.resize(last == std::string::npos ? 1 : last + 1);
    } else {
      digits.resize(static_cast<std::size_t>(want[0] - '0'));
    }
    out += digits;
  } else if (n == "unix_timestamp") {
    auto precision = modifier(c, "precision", "second");
    std::int64_t v = f.unix_seconds;  // nanoseconds fit until the year 2262
    if (precision == "millisecond") {
      v = v * 1000 + f.nanos / 1000000;
    } else if (precision == "microsecond") {
      v = v * 1000000 + f.nanos / 1000;
    } else if (precision == "nanosecond") {
      v = v * 1000000000 + f.nanos;
    }
    if (v < 0) {
      out += '-';
      v = -v;
    } else if (modifier(c, "sign", "automatic") == "mandatory") {
      out += '+';
    }
    out += fmt::format("{}", static_cast<std::uint64_t>(v));
  } else if (n == "weekday") {
    auto repr = modifier(c, "repr", "long");
    bool one = modifier(c, "one_indexed", "true") == "true";
    auto name = kWeekdays[static_cast<std::size_t>(f.weekday_from_mon)];
    if (repr == "long") {
      out += name;
    } else if (repr == "short") {
      out += name.substr(0, 3);
    } else if (repr == "monday") {
      out += fmt::format("{}", f.weekday_from_mon + (one ? 1 : 0));
    } else {
      out += fmt::format("{}", (f.weekday_from_mon + 1) % 7 + (one ? 1 : 0));
    }
  } else if (n == "week_number") {
    auto repr = modifier(c, "repr", "iso");
    int yday = f.ordinal - 1;
    int week = f.iso_week;
    if (repr == "sunday") {
      week = (yday + 7 - (f.weekday_from_mon + 1) % 7) / 7;
    } else if (repr == "monday") {
      week = (yday + 7 - f.weekday_from_mon) / 7;
    }
    put_padded(out, static_cast<unsigned>(week), 2, pad);
  } else if (n == "year") {
    int y = modifier(c, "base", "calendar") == "iso_week" ? f.iso_year : f.year;
    auto repr = modifier(c, "repr", "full");
    bool negative = y < 0;
    std::uint64_t a = static_cast<std::uint64_t>(negative ? -static_cast<std::int64_t>(y) : y);
    if (repr == "last_two") {
      put_padded(out, a % 100, 2, pad);
    } else {
      if (negative) {
        out += '-';
      } else if (modifier(c, "sign", "automatic") == "mandatory") {
        out += '+';
      }
      if (repr == "century") {
        put_padded(out, a / 100, 2, pad);
      } else {
        put_padded(out, a, 4, pad);
      }
    }
  }
  return true;
}

bool write_items(std::string& out, const Items& items, const Fields& f) {
  for (const auto& it : items) {
    switch (it.kind) {
      case Item::Kind::Literal:
        out += it.literal;
        break;
      case Item::Kind::Component:
        if (!write_component(out, it.component, f)) return false;
        break;
      case Item::Kind::Optional:
      case Item::Kind::First:
        // Every value is known when writing, so the first choice is always taken.
        if (!write_items(out, it.nested.front(), f)) return false;
        break;
    }
  }
  return true;
}

}  // namespace

UtcTime now_utc() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  std::int64_t secs = ns / 1000000000;
  std::int64_t rest = ns % 1000000000;
  if (rest < 0) {
    rest += 1000000000;
    --secs;
  }
  return {secs, static_cast<std::uint32_t>(rest)};
}

std::expected<std::string, DateFailure> format_description(std::string_view desc,
                                                           const UtcTime& time) {
  auto items = Parser(desc).parse_all();
  if (!items) return std::unexpected(DateFailure::Invalid);
  std::string out;
  if (!write_items(out, *items, fields_of(time))) return std::unexpected(DateFailure::Unwritable);
  return out;
}

std::string format_date(std::string_view format, const UtcTime& time) {
  if (format == "YYYYMMDD") return *format_description("[year][month][day]", time);
  if (format == "YYYY-MM-DD") return *format_description("[year]-[month]-[day]", time);
  if (format == "YYYY-MM-DD_HH-mm-ss") {
    return *format_description("[year]-[month]-[day]_[hour]-[minute]-[second]", time);
  }
  auto out = format_description(format, time);
  if (out) return std::move(*out);
  return out.error() == DateFailure::Invalid ? std::string(format) : std::string();
}

}  // namespace tolvik::rules
