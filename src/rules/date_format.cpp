/*
 * Formats a UTC time by a description text of literal characters and bracketed components such as
 * "[year]-[month]". Parser turns the text into a tree of Items and checks each component and
 * modifier against the static table from component_rules(). fields_of breaks the time down once,
 * and write_items walks the tree, calling each component's write function on those Fields.
 * format_date maps three shorthand formats to fixed descriptions and treats any other format as a
 * description itself. A format that fails to parse comes back verbatim, and one that cannot be
 * written comes back empty.
 */
#include "rules/date_format.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tolvik::rules {

namespace {

// Chosen by the "padding" modifier; zero is the default.
enum class Padding { Zero, Space, None };

// The broken-down time every component reads.
struct Fields {
  // Seconds since the epoch; negative before 1970.
  std::int64_t unix_seconds;
  // Fraction of the second; now_utc keeps it in 0..999999999.
  std::uint32_t nanos;
  int year, month, day, hour, minute, second;
  int ordinal;           // 1..366
  int weekday_from_mon;  // Monday 0 .. Sunday 6
  // Around New Year the ISO year can be one more or one less than `year`.
  int iso_year, iso_week;
};

// p(x) is the weekday of 31 December of year x (0 Sunday, 4 Thursday). A year has 53 ISO weeks
// when it ends on a Thursday or the year before ends on a Wednesday. For example, 2020 gives (2020
// + 505 - 20 + 5) % 7 = 4, so 53 weeks.
int iso_weeks_in_year(int y) {
  auto p = [](int x) { return (x + x / 4 - x / 100 + x / 400) % 7; };
  return p(y) == 4 || p(y - 1) == 3 ? 53 : 52;
}

Fields fields_of(const UtcTime& t) {
  using namespace std::chrono;
  // Floor division, so a time before 1970 falls on the previous day with a positive second of day:
  // -1 gives days -1 and sod 86399, which is 23:59:59 on 31 December 1969.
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
  // Days since 1 January of the same year, counted from 1.
  f.ordinal = static_cast<int>((d - sys_days{ymd.year() / January / 1}).count()) + 1;
  // iso_encoding counts Monday 1 to Sunday 7, so subtracting 1 gives Monday 0.
  f.weekday_from_mon = static_cast<int>(weekday{d}.iso_encoding()) - 1;
  // ISO week = (ordinal - ISO weekday + 10) / 7. On Friday 1 January 2021 this is (1 - 5 + 10) / 7
  // = 0, so the day belongs to the last week of 2020 (week 53). On Tuesday 31 December 2024 it is
  // 374 / 7 = 53, more than 2024's 52 weeks, so the day is week 1 of 2025.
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

// Declared ahead because a Component points to its rule and a rule's write function takes a
// Component.
struct ComponentRule;

// A component as parsed: its table entry and the modifiers given, in the order given.
struct Component {
  // Points into the function-local static table, so it stays valid for the rest of the program.
  const ComponentRule* rule = nullptr;
  // The parser refuses a repeated key, so each key appears at most once.
  std::vector<std::pair<std::string, std::string>> modifiers;

  // Linear search. The result views either this component's own string or `fallback`, so it lives
  // only as long as they do.
  std::string_view modifier(std::string_view key, std::string_view fallback) const {
    for (const auto& [k, v] : modifiers) {
      if (k == key) return v;
    }
    return fallback;
  }
};

// One modifier a component admits, with its values.
struct ModifierRule {
  std::string_view key;
  // A number counts as an integer when it has at most five digits and is not all zeros; "007"
  // passes, while "0" and "123456" fail.
  std::vector<std::string_view> values;  // empty: a positive integer
};

// One component: its name, the modifiers it admits, and how it is written (false: it cannot
// be written, only read).
struct ComponentRule {
  std::string_view name;
  std::vector<ModifierRule> modifiers;
  // In the table, only "ignore" returns false.
  bool (*write)(std::string& out, const Component& c, const Fields& f);
};

// Any value other than "space" or "none" falls to zero padding.
Padding padding_of(const Component& c) {
  auto p = c.modifier("padding", "zero");
  return p == "space" ? Padding::Space : p == "none" ? Padding::None : Padding::Zero;
}

// Pads on the left up to `width` but never cuts a longer value. For example, 7 at width 3 gives
// "007" with Zero, "  7" with Space and "7" with None.
void put_padded(std::string& out, std::uint64_t value, std::size_t width, Padding padding) {
  auto digits = fmt::format("{}", value);
  if (padding != Padding::None && digits.size() < width) {
    out.append(width - digits.size(), padding == Padding::Zero ? '0' : ' ');
  }
  out += digits;
}

void put_two(std::string& out, const Component& c, int value) {
  put_padded(out, static_cast<unsigned>(value), 2, padding_of(c));
}

// A field in two digits, padded as the component asks.
template <int Fields::*field>
bool write_two(std::string& out, const Component& c, const Fields& f) {
  put_two(out, c, f.*field);
  return true;
}

// Time is UTC: every offset is zero.
bool write_zero(std::string& out, const Component& c, const Fields&) {
  put_two(out, c, 0);
  return true;
}

// Indexed by month - 1.
constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Monday first, to match weekday_from_mon.
constexpr std::array<std::string_view, 7> kWeekdays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// "end" marks where reading stops: nothing to write.
bool write_end(std::string&, const Component&, const Fields&) { return true; }

// "ignore" is only meaningful when reading a time.
bool write_ignore(std::string&, const Component&, const Fields&) { return false; }

// In the 12-hour form, 0 becomes 12, 12 stays 12 and 13 becomes 1.
bool write_hour(std::string& out, const Component& c, const Fields& f) {
  int h = f.hour;
  if (c.modifier("repr", "24") == "12") h = h % 12 == 0 ? 12 : h % 12;
  put_two(out, c, h);
  return true;
}

// Padding applies only to the numerical form; "short" is the first three letters, so September
// gives "Sep".
bool write_month(std::string& out, const Component& c, const Fields& f) {
  auto repr = c.modifier("repr", "numerical");
  auto name = kMonths[static_cast<std::size_t>(f.month - 1)];
  if (repr == "long") {
    out += name;
  } else if (repr == "short") {
    out += name.substr(0, 3);
  } else {
    put_two(out, c, f.month);
  }
  return true;
}

// The offset is always zero: this writes "+00" with a mandatory sign and "00" otherwise.
bool write_offset_hour(std::string& out, const Component& c, const Fields&) {
  if (c.modifier("sign", "automatic") == "mandatory") out += '+';
  put_two(out, c, 0);
  return true;
}

// Three digits wide, so the 45th day gives "045".
bool write_ordinal(std::string& out, const Component& c, const Fields& f) {
  put_padded(out, static_cast<unsigned>(f.ordinal), 3, padding_of(c));
  return true;
}

// Hours 12 to 23 are PM; upper case is the default.
bool write_period(std::string& out, const Component& c, const Fields& f) {
  bool pm = f.hour >= 12;
  bool lower = c.modifier("case", "upper") == "lower";
  out += pm ? (lower ? "pm" : "PM") : (lower ? "am" : "AM");
  return true;
}

// Starts from nine zero-padded digits. "1+" drops trailing zeros but keeps at least one, so
// 120000000 gives "12" and 0 gives "0". A count n keeps the first n digits, so "3" gives "120".
// The parser admits only "1".."9" and "1+", so want[0] - '0' is 1..9.
bool write_subsecond(std::string& out, const Component& c, const Fields& f) {
  auto digits = fmt::format("{:09}", f.nanos);
  auto want = c.modifier("digits", "1+");
  if (want == "1+") {
    auto last = digits.find_last_not_of('0');
    digits.resize(last == std::string::npos ? 1 : last + 1);
  } else {
    digits.resize(static_cast<std::size_t>(want[0] - '0'));
  }
  out += digits;
  return true;
}

// The fraction is truncated to the chosen unit and added to the scaled seconds. Because seconds
// are floored, -1.5 s in milliseconds is -2000 + 500 = -1500. A negative value is written as '-'
// and its magnitude.
bool write_unix_timestamp(std::string& out, const Component& c, const Fields& f) {
  auto precision = c.modifier("precision", "second");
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
  } else if (c.modifier("sign", "automatic") == "mandatory") {
    out += '+';
  }
  out += fmt::format("{}", static_cast<std::uint64_t>(v));
  return true;
}

// "monday" counts from Monday and "sunday" from Sunday, where (w + 1) % 7 turns Sunday 6 into 0.
// With the default one_indexed, Sunday is 1 and Saturday 7 under "sunday".
bool write_weekday(std::string& out, const Component& c, const Fields& f) {
  auto repr = c.modifier("repr", "long");
  bool one = c.modifier("one_indexed", "true") == "true";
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
  return true;
}

// In the "sunday" and "monday" forms, week 1 starts on the year's first Sunday or Monday, and
// earlier days are week 0, as in strftime's %U and %W. If 1 January is a Tuesday, (0 + 7 - 1) / 7
// = 0 in the "monday" form.
bool write_week_number(std::string& out, const Component& c, const Fields& f) {
  auto repr = c.modifier("repr", "iso");
  int yday = f.ordinal - 1;
  int week = f.iso_week;
  if (repr == "sunday") {
    week = (yday + 7 - (f.weekday_from_mon + 1) % 7) / 7;
  } else if (repr == "monday") {
    week = (yday + 7 - f.weekday_from_mon) / 7;
  }
  put_two(out, c, week);
  return true;
}

// "base:iso_week" takes the ISO year. "last_two" writes the magnitude mod 100 with no sign, so
// 2024 gives "24". "century" writes the magnitude / 100 at width 2, so 2024 gives "20". "full"
// pads to four digits, so 987 gives "0987". Any sign goes before the padding.
bool write_year(std::string& out, const Component& c, const Fields& f) {
  int y = c.modifier("base", "calendar") == "iso_week" ? f.iso_year : f.year;
  auto repr = c.modifier("repr", "full");
  Padding pad = padding_of(c);
  bool negative = y < 0;
  // The negation is done in 64 bits, so even the most negative int gives its magnitude.
  std::uint64_t a = static_cast<std::uint64_t>(negative ? -static_cast<std::int64_t>(y) : y);
  if (repr == "last_two") {
    put_padded(out, a % 100, 2, pad);
    return true;
  }
  if (negative) {
    out += '-';
  } else if (c.modifier("sign", "automatic") == "mandatory") {
    out += '+';
  }
  put_padded(out, repr == "century" ? a / 100 : a, repr == "century" ? 2 : 4, pad);
  return true;
}

// Built on first call. Lookup is linear by name, so the alphabetical order is not required. The
// listed modifiers are exactly the keys and values the parser accepts for each component.
const std::vector<ComponentRule>& component_rules() {
  static const ModifierRule padding{"padding", {"zero", "space", "none"}};
  static const ModifierRule case_sensitive{"case_sensitive", {"true", "false"}};
  static const ModifierRule sign{"sign", {"automatic", "mandatory"}};
  static const std::vector<ComponentRule> table = {
      {"day", {padding}, write_two<&Fields::day>},
      {"end", {}, write_end},
      {"hour", {padding, {"repr", {"24", "12"}}}, write_hour},
      {"ignore", {{"count", {}}}, write_ignore},
      {"minute", {padding}, write_two<&Fields::minute>},
      {"month", {padding, {"repr", {"numerical", "long", "short"}}, case_sensitive}, write_month},
      {"offset_hour", {sign, padding}, write_offset_hour},
      {"offset_minute", {padding}, write_zero},
      {"offset_second", {padding}, write_zero},
      {"ordinal", {padding}, write_ordinal},
      {"period", {{"case", {"lower", "upper"}}, case_sensitive}, write_period},
      {"second", {padding}, write_two<&Fields::second>},
      {"subsecond",
       {{"digits", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "1+"}}},
       write_subsecond},
      {"unix_timestamp",
       {{"precision", {"second", "millisecond", "microsecond", "nanosecond"}}, sign},
       write_unix_timestamp},
      {"weekday",
       {{"repr", {"short", "long", "sunday", "monday"}},
        {"one_indexed", {"true", "false"}},
        case_sensitive},
       write_weekday},
      {"week_number", {padding, {"repr", {"iso", "sunday", "monday"}}}, write_week_number},
      {"year",
       {padding,
        {"repr", {"full", "century", "last_two"}},
        {"base", {"calendar", "iso_week"}},
        sign,
        {"range", {"standard", "extended"}}},
       write_year},
  };
  // Returning the function-local static keeps every entry's address stable for Component::rule.
  return table;
}

// Exact, case-sensitive match; nullptr for an unknown name, which the parser refuses.
const ComponentRule* component_rule(std::string_view name) {
  for (const auto& rule : component_rules()) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

// Declared ahead because Item holds vectors of Items.
struct Item;
using Items = std::vector<Item>;

struct Item {
  // Literal uses `literal`, Component uses `component`, and Optional and First use `nested`.
  enum class Kind { Literal, Component, Optional, First } kind = Kind::Literal;
  std::string literal;
  Component component;
  std::vector<Items> nested;  // Optional: one; First: one or more
};

// These four characters separate a bracket's name, its modifiers and nested groups.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Recursive descent over a view of the text with one shared position. The Items it returns hold
// copies of every literal and modifier, so they do not depend on the text.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Fails unless the whole text is consumed.
  std::optional<Items> parse_all() {
    auto items = parse_items(0);
    if (!items || pos_ != s_.size()) return std::nullopt;
    return items;
  }

 private:
  // Items up to the end of the text, or (nested, depth above 0) up to the "]" that closes them.
  std::optional<Items> parse_items(std::size_t depth) {
    Items out;
    std::string literal;
    // Runs of plain and escaped characters merge into one Literal item; flushing before each
    // bracket keeps the items in text order.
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
      // Only "[", "]" and "\\" can be escaped, so "\\[" yields "["; any other escape or a trailing
      // backslash makes the text invalid.
      if (c == '\\') {
        if (pos_ + 1 >= s_.size()) return std::nullopt;
        char next = s_[pos_ + 1];
        if (next != '[' && next != ']' && next != '\\') return std::nullopt;
        literal += next;
        pos_ += 2;
      } else if (c == ']') {
        if (depth == 0) return std::nullopt;
        break;
      } else if (c == '[') {
        flush();
        auto item = parse_bracket(depth);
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
  std::optional<Items> parse_nested(std::size_t depth) {
    // The group must start right here with "[", and its items are parsed at the given depth so
    // that "]" ends them.
    if (pos_ >= s_.size() || s_[pos_] != '[') return std::nullopt;
    ++pos_;
    auto items = parse_items(depth);
    if (!items || pos_ >= s_.size() || s_[pos_] != ']') return std::nullopt;
    ++pos_;
    return items;
  }

  // Entered with pos_ on "["; the name runs up to whitespace or a bracket.
  std::optional<Item> parse_bracket(std::size_t depth) {
    ++pos_;  // "["
    std::size_t start = pos_;
    while (pos_ < s_.size() && !is_space(s_[pos_]) && s_[pos_] != ']' && s_[pos_] != '[') ++pos_;
    std::string_view name = s_.substr(start, pos_ - start);
    if (name.empty()) return std::nullopt;
    Item item;
    // Needs whitespace after the name, then one group for optional, or one or more groups for
    // first, then the closing "]". For example, "[optional [[year]-]]" is an Optional holding the
    // items [year] and "-".
    if (name == "optional" || name == "first") {
      // Parsing and writing recurse once per level: a deeper text is refused, not followed.
      if (depth >= kMaxDateNesting) return std::nullopt;
      item.kind = name == "optional" ? Item::Kind::Optional : Item::Kind::First;
      if (pos_ >= s_.size() || !is_space(s_[pos_])) return std::nullopt;
      skip_space();
      do {
        auto nested = parse_nested(depth + 1);
        if (!nested) return std::nullopt;
        item.nested.push_back(std::move(*nested));
        skip_space();
      } while (item.kind == Item::Kind::First && pos_ < s_.size() && s_[pos_] == '[');
      if (pos_ >= s_.size() || s_[pos_] != ']') return std::nullopt;
      ++pos_;
      return item;
    }
    const ComponentRule* rule = component_rule(name);
    if (!rule) return std::nullopt;
    item.kind = Item::Kind::Component;
    item.component.rule = rule;
    auto& modifiers = item.component.modifiers;
    // Each modifier must follow whitespace. A "[" right after the name or a modifier leaves pos_
    // equal to before and is refused, and so is a text that ends before "]".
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
      // Each modifier is key:value with a non-empty key. An empty value fails below, since no
      // admitted list holds an empty string and integers must have digits.
      if (colon == std::string_view::npos || colon == 0) return std::nullopt;
      std::string_view key = modifier.substr(0, colon);
      std::string_view value = modifier.substr(colon + 1);
      const ModifierRule* admitted = nullptr;
      // Only keys this component's rule lists are admitted.
      for (const auto& m : rule->modifiers) {
        if (m.key == key) admitted = &m;
      }
      if (!admitted) return std::nullopt;
      bool ok = false;
      if (admitted->values.empty()) {
        ok = !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos &&
             value.find_first_not_of('0') != std::string_view::npos && value.size() <= 5;
      } else {
        for (auto v : admitted->values) ok = ok || v == value;
      }
      if (!ok) return std::nullopt;
      // A repeated key is refused, which is why Component::modifier can stop at the first match.
      for (const auto& [k, v] : modifiers) {
        if (k == key) return std::nullopt;
      }
      modifiers.emplace_back(std::string(key), std::string(value));
    }
    // "count" is the only modifier "ignore" admits, and it must be given.
    if (name == "ignore" && modifiers.empty()) return std::nullopt;
    ++pos_;  // "]"
    return item;
  }

  // A view only: the text must outlive the parser.
  std::string_view s_;
  // Shared by every recursion level; each parse step leaves it just past what that step consumed.
  std::size_t pos_ = 0;
};

// Appends in item order and stops at the first component that cannot be written, leaving partial
// output that format_description throws away.
bool write_items(std::string& out, const Items& items, const Fields& f) {
  for (const auto& it : items) {
    switch (it.kind) {
      case Item::Kind::Literal:
        out += it.literal;
        break;
      case Item::Kind::Component:
        if (!it.component.rule->write(out, it.component, f)) return false;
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

// Splits the clock into floored seconds and nanoseconds in 0..999999999, as fields_of does for
// days. For example, -1 ns gives -1 s and 999999999 ns.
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

// The whole description is parsed before anything is written. A parse failure gives Invalid, and a
// component whose write fails (only "ignore" in the table) gives Unwritable.
std::expected<std::string, DateFailure> format_description(std::string_view desc,
                                                           const UtcTime& time) {
  auto items = Parser(desc).parse_all();
  if (!items) return std::unexpected(DateFailure::Invalid);
  std::string out;
  if (!write_items(out, *items, fields_of(time))) return std::unexpected(DateFailure::Unwritable);
  return out;
}

// The three shorthand descriptions contain only writable components, so the dereferences always
// hold a value; "YYYYMMDD" on 5 March 2024 gives "20240305". Any other format is itself a
// description: "[foo]" is invalid and comes back as "[foo]", while "[ignore count:2]" cannot be
// written and gives "".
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
