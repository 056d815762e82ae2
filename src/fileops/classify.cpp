/*
 * Maps a file path to the name of a category folder under one of three rules: the lower-cased
 * extension looked up in a fixed table, the UTC calendar date of the last write, or a band of
 * sizes. category_of picks the rule by its name and reads the file's metadata only for "date" and
 * "size"; "type" works on the path text alone. to_lower takes a byte-wise ASCII path and otherwise
 * uses ICU's full lower-casing in the root locale.
 */
#include "fileops/classify.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "json/json.hpp"
#include "platform/fs.hpp"
#include "text/names.hpp"
#include "text/utc_time.hpp"

namespace tolvik::fileops {

namespace {

// Searched front to back by exact match against an already lower-cased extension, so every key
// here must itself be lower case and an extension not listed falls to "others".
constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {"jpg", "images"},     {"jpeg", "images"},   {"png", "images"},     {"gif", "images"},
    {"bmp", "images"},     {"tiff", "images"},   {"webp", "images"},    {"mp4", "videos"},
    {"avi", "videos"},     {"mkv", "videos"},    {"mov", "videos"},     {"wmv", "videos"},
    {"mp3", "audio"},      {"wav", "audio"},     {"aac", "audio"},      {"ogg", "audio"},
    {"flac", "audio"},     {"doc", "documents"}, {"docx", "documents"}, {"pdf", "documents"},
    {"txt", "documents"},  {"xls", "documents"}, {"xlsx", "documents"}, {"ppt", "documents"},
    {"pptx", "documents"}, {"zip", "archives"},  {"rar", "archives"},   {"tar", "archives"},
    {"7z", "archives"},    {"gz", "archives"},
};

}  // namespace

// Full Unicode lower case: a few non-ASCII letters (the Kelvin sign) lower to ASCII ones.
std::string to_lower(std::string_view s) {
  // Every byte has its high bit clear, so the text is pure ASCII and byte-wise lowering gives the
  // same result as the Unicode mapping.
  if (std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; })) {
    return text::ascii_lower(s);
  }
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::optional<std::string> extension_of(std::string_view path) {
  std::string_view name = platform::last_component(path);
  // An empty last component or ".." has no file name to take an extension from.
  if (name.empty() || name == "..") return std::nullopt;
  auto ext = text::split_extension(name).extension;
  if (!ext) return std::nullopt;
  return std::string(*ext);
}

std::string_view type_category(std::string_view path) {
  auto ext = extension_of(path);
  // The extension must be valid UTF-8 before it goes to the ICU conversion; anything else is
  // simply "others".
  if (!ext || !json::is_utf8(*ext)) return "others";
  const std::string lower = to_lower(*ext);
  for (const auto& [e, category] : kTypes) {
    if (e == lower) return category;
  }
  return "others";
}

std::string date_category(std::optional<platform::FileTime> time) {
  using namespace std::chrono;
  // Any time earlier than midnight on 1970-01-01 UTC is reported as "unknown", not as a date.
  if (!time || *time < sys_days(1970y / January / 1)) return "unknown";
  return text::utc_date(floor<days>(*time));
}

std::string_view size_category(std::optional<std::uint64_t> size) {
  constexpr std::uint64_t kMedium = 1024 * 1024;
  constexpr std::uint64_t kLarge = 10 * 1024 * 1024;
  // Bands by bytes: 1048575 is "small", 1048576 is "medium", 10485759 is "medium", 10485760 is
  // "large".
  if (!size || *size < kMedium) return "small";
  if (*size < kLarge) return "medium";
  return "large";
}

std::string category_of(std::string_view by, const std::string& path) {
  if (by == "type") return std::string(type_category(path));
  if (by == "date") return date_category(platform::last_write_time(path));
  if (by == "size") return std::string(size_category(platform::file_size(path)));
  return "others";
}

}  // namespace tolvik::fileops
