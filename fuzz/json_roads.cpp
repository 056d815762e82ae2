// Reading a record straight from its text and parsing the text first, then reading the parsed
// value, must give one answer, for every type the commands and stored files are read as.
// The text road may differ only where it sees what a parsed value has lost: a member named
// twice (the text road reads the first and refuses the second, a parsed value keeps the last),
// and members it skips, whose nesting the stored files' road does not limit.
// For the text of a parsed value (members sorted, none repeated) the answers are the same to
// the message, but for elements past a fixed-size array's end ("trailing characters" from
// text, "invalid length N, expected fewer elements in array" from a value).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/file_list.hpp"
#include "config/config.hpp"
#include "fileops/file_ops.hpp"
#include "image/image_op.hpp"
#include "json/json.hpp"
#include "recipes/recipes.hpp"
#include "rules/rule.hpp"
#include "updater/manifest.hpp"

namespace {

using namespace tolvik;

[[noreturn]] void fail(const char* what, std::string_view text, std::string_view a,
                       std::string_view b) {
  std::fprintf(stderr, "%s\n input: %.*s\n text road: %.*s\n value road: %.*s\n", what,
               static_cast<int>(text.size()), text.data(), static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

template <class T>
std::string outcome(const json::Result<T>& r) {
  return r ? "ok " + json::to_compact(*r) : "error " + r.error().text();
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

// Errors about what a well-formed value holds, as opposed to the text's syntax; from text,
// "trailing characters" is also what a fixed-size array says of elements past its end.
bool is_data_error(std::string_view m) {
  if (m == "trailing characters") return true;
  for (std::string_view p : {"invalid type: ", "invalid value: ", "invalid length ",
                             "missing field `", "duplicate field `", "unknown variant `"}) {
    if (starts_with(m, p)) return true;
  }
  return false;
}

bool is_extra_elements(std::string_view m) {
  return starts_with(m, "invalid length ") && m.ends_with(", expected fewer elements in array");
}

// True when an object of the text, which parses, names a member twice: the text road reads
// the first of them, where a parsed value holds only the last.
bool repeats_a_member(json::TextReader& r) {
  bool first = true;
  switch (r.parse_whitespace().value_or(' ')) {
    case '[':
      r.eat_char();
      while (*r.seq_next(first)) {
        if (repeats_a_member(r)) return true;
      }
      r.eat_char();
      return false;
    case '{': {
      r.eat_char();
      std::set<std::string> keys;
      while (auto key = *r.map_next_key(first)) {
        if (!keys.insert(*key).second) return true;
        (void)r.parse_object_colon();
        if (repeats_a_member(r)) return true;
      }
      r.eat_char();
      return false;
    }
    default:
      (void)r.parse_value();
      return false;
  }
}

bool repeats_a_member(std::string_view text) {
  json::TextReader r(text);
  return repeats_a_member(r);
}

// The commands' road: skipped members count against the nesting limit as parsed ones do.
template <class T>
json::Result<T> from_text_limited(std::string_view text) {
  json::TextReader r(text);
  r.limit_skipped_depth();
  auto v = json::Codec<T>::read(json::TextSource(r));
  if (!v) return v;
  if (auto e = r.end()) return std::unexpected(*e);
  return v;
}

template <class T>
void compare(std::string_view text, const json::Result<T>& direct, bool limited,
             const json::Result<json::Value>& parsed, const json::Result<T>& through) {
  if (!direct && direct.error().line == 0) {
    fail("a text error without a position", text, outcome(direct), "");
  }
  if (!parsed) {
    const bool deep = parsed.error().message == "recursion limit exceeded";
    if (direct) {
      if (limited || !deep)
        fail("text accepted that does not parse", text, outcome(direct), parsed.error().text());
      return;
    }
    if (!is_data_error(direct.error().message) && (limited || !deep) &&
        direct.error().text() != parsed.error().text()) {
      fail("a different syntax error", text, outcome(direct), parsed.error().text());
    }
    return;
  }
  if (direct) {
    if (!through || json::to_compact(*direct) != json::to_compact(*through)) {
      fail("text accepted what the value refuses, or read it otherwise", text, outcome(direct),
           outcome(through));
    }
    return;
  }
  if (!is_data_error(direct.error().message)) {
    fail("a syntax error in text that parses", text, outcome(direct), outcome(through));
  }
  if (through && !repeats_a_member(text)) {
    fail("text refused what the value accepts", text, outcome(direct), outcome(through));
  }
}

template <class T>
void check(std::string_view text) {
  auto parsed = json::parse(text);
  json::Result<T> through =
      parsed ? json::from_value<T>(*parsed) : json::Result<T>(std::unexpected(parsed.error()));
  compare<T>(text, json::from_text<T>(text), false, parsed, through);
  compare<T>(text, from_text_limited<T>(text), true, parsed, through);
  if (!parsed) return;

  // The parsed value's own text: here the two roads agree to the message.
  std::string canonical = parsed->dump();
  auto again = json::from_text<T>(canonical);
  if (again.has_value() != through.has_value()) {
    fail("the value's text reads otherwise", canonical, outcome(again), outcome(through));
  }
  if (again) {
    if (json::to_compact(*again) != json::to_compact(*through)) {
      fail("the value's text reads to another record", canonical, outcome(again), outcome(through));
    }
    return;
  }
  const auto& a = again.error().message;
  const auto& b = through.error().message;
  if (a != b && !(a == "trailing characters" && is_extra_elements(b))) {
    fail("the value's text fails with another message", canonical, outcome(again),
         outcome(through));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The commands' arguments.
  check<config::AppConfig>(text);
  check<recipes::Recipe>(text);
  check<commands::PairList>(text);
  check<commands::PathList>(text);
  check<std::string>(text);
  check<std::vector<rules::Rule>>(text);
  check<std::vector<fileops::FileOp>>(text);
  check<std::vector<image::ImageOp>>(text);
  // The stored files and the update feed.
  check<std::vector<recipes::Recipe>>(text);
  check<updater::Manifest>(text);
  check<updater::PlatformPackage>(text);
  return 0;
}
