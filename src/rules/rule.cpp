#include "rules/rule.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>
#include <re2/re2.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include "rules/date_format.hpp"
#include "text/names.hpp"

namespace tolvik::rules {

namespace {

constexpr std::string_view kNoMatch = "正则未匹配";
constexpr std::string_view kNoGroup = "正则捕获组未匹配";
constexpr std::string_view kTooManyDigits = "编号位数超过上限 65535";
constexpr std::string_view kInsertSplitsCharacter = "插入位置位于多字节字符内部";
const std::string kNameTooLong = fmt::format("新文件名超过长度上限 {} 字节", kMaxNameBytes);

// A compiled pattern, or the engine's reason why it did not compile.
struct Compiled {
  std::unique_ptr<RE2> re;
  std::string error;
};

Compiled compile(const std::string& pattern, bool case_sensitive) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(case_sensitive);
  Compiled c;
  c.re = std::make_unique<RE2>(pattern, options);
  if (!c.re->ok()) {
    c.error = c.re->error();
    c.re.reset();
  }
  return c;
}

// The byte length of the character that starts `p`, as RE2 steps over it after an empty match:
// a well-formed sequence of up to four bytes (no overlong form, nothing above U+10FFFF), else 1.
std::size_t rune_length(std::string_view s, std::size_t p) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(p);
  std::size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
  if (n == 1 || p + n > s.size()) return 1;
  std::uint32_t r = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(p + i) & 0xC0) != 0x80) return 1;
    r = r << 6 | (byte(p + i) & 0x3F);
  }
  constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  return r < kMin[n] || r > 0x10FFFF ? 1 : n;
}

// Every replacement below builds its text with this check, so a name that would pass the
// limit fails before the memory for it is taken.
bool within_limit(const std::string& text) { return text.size() <= kMaxNameBytes; }

// Every replacement below builds its text in `out` (a buffer kept from name to name) with this
// check, so a name that would pass the limit fails before the memory for it is taken; on
// success the new text is swapped into `stem`.
bool replace_literal(std::string& stem, const std::string& find, const std::string& with,
                     std::string& out) {
  out.clear();
  if (find.empty()) {
    // An empty pattern matches at every character boundary.
    out += with;
    for (std::size_t i = 0; i < stem.size();) {
      std::size_t len = 1;
      while (i + len < stem.size() && (static_cast<unsigned char>(stem[i + len]) & 0xC0) == 0x80) {
        ++len;
      }
      if (out.size() + len + with.size() > kMaxNameBytes) return false;
      out.append(stem, i, len);
      out += with;
      i += len;
    }
  } else {
    std::size_t from = 0;
    std::size_t at = stem.find(find);
    if (at == std::string::npos) return true;
    for (; at != std::string::npos; at = stem.find(find, from)) {
      if (out.size() + (at - from) + with.size() > kMaxNameBytes) return false;
      out.append(stem, from, at - from);
      out += with;
      from = at + find.size();
    }
    out.append(stem, from);
  }
  if (!within_limit(out)) return false;
  stem.swap(out);
  return true;
}

// RE2::GlobalReplace with a literal replacement, stopping once the text passes the limit:
// every non-overlapping match, leftmost first, and no empty match right after a match.
bool replace_regex(std::string& stem, const RE2& re, const std::string& with, std::string& out) {
  out.clear();
  std::size_t p = 0;
  std::size_t last_end = std::string::npos;
  std::size_t count = 0;
  re2::StringPiece match;
  while (p <= stem.size()) {
    if (!re.Match(stem, p, stem.size(), RE2::UNANCHORED, &match, 1)) break;
    auto at = static_cast<std::size_t>(match.data() - stem.data());
    if (p < at) out.append(stem, p, at - p);
    if (at == last_end && match.empty()) {
      if (p < stem.size()) {
        std::size_t n = rune_length(stem, p);
        out.append(stem, p, n);
        p += n;
      } else {
        ++p;
      }
    } else {
      out += with;
      p = at + match.size();
      last_end = p;
      ++count;
    }
    if (!within_limit(out)) return false;
  }
  if (count == 0) return true;
  if (p < stem.size()) out.append(stem, p);
  if (!within_limit(out)) return false;
  stem.swap(out);
  return true;
}

enum class CaseMode { Lower, Upper };

// Appends `text` in the case `mode` to `out`: Unicode's full case mapping (ß → SS, final
// sigma) through ICU, with ASCII text mapped byte by byte, which gives the same result.
void append_case(std::string& out, std::string_view text, CaseMode mode) {
  if (text.empty()) return;
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    for (char c : text) {
      if (mode == CaseMode::Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (mode == CaseMode::Lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      out += c;
    }
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  thread_local UCaseMap* map = ucasemap_open("", 0, &status);
  if (!map) {
    out += text;
    return;
  }
  const std::size_t base = out.size();
  std::size_t room = text.size() * 3 + 8;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(base + room);
    status = U_ZERO_ERROR;
    auto fn = mode == CaseMode::Upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
    int32_t n = fn(map, out.data() + base, static_cast<int32_t>(room), text.data(),
                   static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      room = static_cast<std::size_t>(n);
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(base + static_cast<std::size_t>(n));
    return;
  }
  out.resize(base);
  out += text;
}

void append_extension(std::string& out, std::string_view ext, std::string_view mode) {
  if (mode == "lower") return append_case(out, ext, CaseMode::Lower);
  if (mode == "upper") return append_case(out, ext, CaseMode::Upper);
  if (mode == "capitalize") {
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(ext.data(), i, static_cast<int32_t>(ext.size()), c);
    (void)c;
    auto first = static_cast<std::size_t>(i);
    append_case(out, ext.substr(0, first), CaseMode::Upper);
    append_case(out, ext.substr(first), CaseMode::Lower);
    return;
  }
  out += ext;
}

}  // namespace

struct RuleChain::Impl {
  struct Step {
    const Rule* rule;
    Compiled regex;  // Replace with use_regex, and Regex
  };
  std::vector<Rule> rules;
  std::vector<Step> steps;
  std::optional<Number> first_number;
  const ExtCase* ext_case = nullptr;  // the first one; the extension is attached once
};

RuleChain::RuleChain(const std::vector<Rule>& rules) : impl_(std::make_unique<Impl>()) {
  impl_->rules = rules;
  impl_->steps.reserve(impl_->rules.size());
  for (const auto& rule : impl_->rules) {
    Impl::Step step{&rule, {}};
    if (const auto* r = std::get_if<Replace>(&rule); r && r->use_regex) {
      step.regex = compile(r->find, true);
      if (step.regex.re && r->ignore_case) step.regex = compile(r->find, false);
    } else if (const auto* x = std::get_if<Regex>(&rule)) {
      step.regex = compile(x->pattern, true);
    } else if (const auto* n = std::get_if<Number>(&rule); n && !impl_->first_number) {
      impl_->first_number = *n;
    } else if (const auto* e = std::get_if<ExtCase>(&rule); e && !impl_->ext_case) {
      impl_->ext_case = e;
    }
    impl_->steps.push_back(std::move(step));
  }
}

RuleChain::~RuleChain() = default;
RuleChain::RuleChain(RuleChain&&) noexcept = default;
RuleChain& RuleChain::operator=(RuleChain&&) noexcept = default;

namespace {

// Buffers that one name's steps work in; kept per thread from name to name, so a batch
// allocates only while its names keep getting longer.
struct Scratch {
  std::string text;
  std::vector<re2::StringPiece> groups;
};

}  // namespace

// One handler per rule type: each turns the stem into the new stem or fails the name.
struct RuleChain::Steps {
  const Impl& chain;
  const Impl::Step& step;
  std::string& stem;
  Scratch& scratch;
  std::uint64_t index;

  using Outcome = std::expected<void, std::string_view>;
  // The text is one of the chain's own or a constant, never a temporary.
  static Outcome fail(std::string_view text) { return std::unexpected(text); }

  Outcome operator()(const Replace& r) const {
    if (r.use_regex && !step.regex.re) return fail(step.regex.error);
    bool fits = r.use_regex ? replace_regex(stem, *step.regex.re, r.replace, scratch.text)
                            : replace_literal(stem, r.find, r.replace, scratch.text);
    if (!fits) return fail(kNameTooLong);
    return {};
  }

  Outcome operator()(const Insert& in) const {
    std::size_t at =
        in.position < stem.size() ? static_cast<std::size_t>(in.position) : stem.size();
    if (at < stem.size() && (static_cast<unsigned char>(stem[at]) & 0xC0) == 0x80) {
      return fail(kInsertSplitsCharacter);
    }
    if (stem.size() + in.text.size() > kMaxNameBytes) return fail(kNameTooLong);
    stem.insert(at, in.text);
    return {};
  }

  Outcome operator()(const Number& num) const {
    if (num.digits > kMaxDigits) return fail(kTooManyDigits);
    // Every Number rule shows the n of the first one.
    const Number& base = *chain.first_number;
    std::uint32_t n = base.start + base.step * static_cast<std::uint32_t>(index);
    char buf[16];
    auto digits = std::string_view(
        buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
    std::size_t zeros = digits.size() < num.digits ? num.digits - digits.size() : 0;
    if (stem.size() + num.prefix.size() + zeros + digits.size() + num.suffix.size() >
        kMaxNameBytes) {
      return fail(kNameTooLong);
    }
    stem += num.prefix;
    stem.append(zeros, '0');
    stem += digits;
    stem += num.suffix;
    return {};
  }

  Outcome operator()(const Date& d) const {
    // A description writes at most a few bytes per byte of its text, so the text bounds it.
    stem = format_date(d.format, now_utc());
    if (!within_limit(stem)) return fail(kNameTooLong);
    return {};
  }

  // Applied once, after the stem pass.
  Outcome operator()(const ExtCase&) const { return {}; }

  Outcome operator()(const Regex& x) const {
    if (!step.regex.re) return fail(step.regex.error);
    const RE2& re = *step.regex.re;
    auto groups = static_cast<std::uint64_t>(re.NumberOfCapturingGroups());
    auto& match = scratch.groups;
    match.assign(static_cast<std::size_t>(groups) + 1, re2::StringPiece());
    if (!re.Match(stem, 0, stem.size(), RE2::UNANCHORED, match.data(),
                  static_cast<int>(match.size()))) {
      return fail(kNoMatch);
    }
    if (x.capture_group > groups || match[x.capture_group].data() == nullptr) {
      return fail(kNoGroup);
    }
    scratch.text.assign(match[x.capture_group].data(), match[x.capture_group].size());
    stem.swap(scratch.text);
    return {};
  }
};

std::expected<void, std::string_view> RuleChain::apply_into(std::string_view name,
                                                            std::uint64_t index,
                                                            std::string& out) const {
  const auto parts = text::split_extension(name);
  out.assign(parts.stem);
  const std::string_view ext = parts.extension.value_or(std::string_view{});

  thread_local Scratch scratch;
  for (const auto& step : impl_->steps) {
    auto done = std::visit(Steps{*impl_, step, out, scratch, index}, *step.rule);
    if (!done) return done;
  }

  if (!ext.empty()) {
    out += '.';
    if (impl_->ext_case) {
      append_extension(out, ext, impl_->ext_case->mode);
    } else {
      out += ext;
    }
  }
  return {};
}

std::expected<std::string, std::string> RuleChain::apply(std::string_view name,
                                                         std::uint64_t index) const {
  std::string out;
  auto done = apply_into(name, index, out);
  if (!done) return std::unexpected(std::string(done.error()));
  return out;
}

std::expected<std::string, std::string> apply_rules(std::string_view name,
                                                    const std::vector<Rule>& rules,
                                                    std::uint64_t index) {
  return RuleChain(rules).apply(name, index);
}

}  // namespace tolvik::rules
