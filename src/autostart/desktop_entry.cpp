/*
 * Writes, removes and reads back the freedesktop autostart entry. Writing runs exec_value, then
 * desktop_entry, then an atomic write. Reading scans the key file and recovers the program with
 * exec_program, which undoes both escaping layers of exec_value. kStringEscapes serves both
 * directions, so changing it changes what is written and what is accepted.
 */
#include "autostart/desktop_entry.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "config/data_dir.hpp"
#include "json/json.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/own_files.hpp"

namespace tolvik::autostart {

namespace {

using commands::AppError;

std::string entry_path(const std::string& folder) {
  return platform::join(folder, std::string(config::kAppIdentifier) + ".desktop");
}

std::unexpected<AppError> fail(std::string text) {
  return std::unexpected(AppError::other(std::move(text)));
}

// The key file's string escapes: a character and the letter that stands for it after a
// backslash. "\s" (a blank) is only read: a blank inside quotes needs none.
constexpr std::pair<char, char> kStringEscapes[] = {
    {'\\', '\\'}, {'\n', 'n'}, {'\t', 't'}, {'\r', 'r'}, {' ', 's'}};

// Maps each letter after a backslash back to its character; a trailing backslash or an unknown
// letter gives nullopt for the whole value. Example: a\sb\\c gives a b\c.
std::optional<std::string> unescape_string(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\') {
      out += v[i];
      continue;
    }
    if (++i == v.size()) return std::nullopt;
    const auto* e = std::find_if(std::begin(kStringEscapes), std::end(kStringEscapes),
                                 [&](const auto& p) { return p.second == v[i]; });
    if (e == std::end(kStringEscapes)) return std::nullopt;
    out += e->first;
  }
  return out;
}

// A carriage return is trimmed only at the end, so CRLF lines read like LF ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

// Example: a program a\b is quoted as "a\\b", and the key file layer doubles each backslash again,
// so the Exec line holds "a\\\\b"; a % in the path appears as %%.
std::string exec_value(std::string_view program) {
  // Quoting first: ", `, $ and \ take a backslash, % is doubled.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // Then the string escapes of every key file value.
  std::string out;
  for (char c : quoted) {
    // Leaving out the table's last entry keeps a blank written as itself, never as \s; moving that
    // entry would drop a different escape.
    const auto* e = std::find_if(std::begin(kStringEscapes), std::end(kStringEscapes) - 1,
                                 [&](const auto& p) { return p.first == c; });
    if (e != std::end(kStringEscapes) - 1) {
      out += '\\';
      out += e->second;
    } else {
      out += c;
    }
  }
  return out;
}

// Takes only the first argument: a quoted one ends at the next unescaped quote, an unquoted one at
// the first blank. Example: "/a b/x" --flag yields /a b/x.
std::optional<std::string> exec_program(std::string_view value) {
  auto text = unescape_string(value);
  if (!text || text->empty()) return std::nullopt;
  std::string arg;
  std::size_t i = 0;
  if ((*text)[0] == '"') {
    for (i = 1; i < text->size() && (*text)[i] != '"'; ++i) {
      if ((*text)[i] == '\\') {
        if (++i == text->size()) return std::nullopt;
      }
      arg += (*text)[i];
    }
    if (i == text->size()) return std::nullopt;  // no closing quote
  } else {
    arg = text->substr(0, text->find(' '));
  }
  std::string out;
  // Example: /a%%b gives /a%b, while /a% or %f ends in nullopt.
  for (std::size_t k = 0; k < arg.size(); ++k) {
    out += arg[k];
    if (arg[k] == '%') {
      // Only "%%" can stand in a program's name; a field code there is no program.
      if (k + 1 == arg.size() || arg[k + 1] != '%') return std::nullopt;
      ++k;
    }
  }
  return out;
}

std::string desktop_entry(std::string_view program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=拓序客 Tolvik\n"
         "Exec=" +
         exec_value(program) +
         "\n"
         "Icon=" +
         std::string(config::kAppIdentifier) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// The checks run in the order executable, folder, directory, write; the first that fails sets the
// reply, and nothing is written before both inputs pass.
commands::AppResult<void> enable_desktop_entry(const std::optional<std::string>& folder,
                                               const std::optional<std::string>& executable) {
  // The entry is UTF-8 text, and only an absolute path starts the same program at logon.
  if (!executable || !json::is_utf8(*executable) || !platform::is_absolute(*executable)) {
    return fail("无法获取可执行文件路径");
  }
  if (!folder) return fail("无法确定自启动文件夹");
  if (auto made = platform::create_dir_all(*folder); !made) {
    return fail("写入自启动项失败: " + made.error().text());
  }
  if (auto written = platform::write_file_atomic(entry_path(*folder), desktop_entry(*executable));
      !written) {
    return fail("写入自启动项失败: " + written.error().text());
  }
  return {};
}

commands::AppResult<void> disable_desktop_entry(const std::optional<std::string>& folder) {
  if (!folder) return fail("无法确定自启动文件夹");
  if (auto removed = platform::remove_file(entry_path(*folder)); !removed) {
    return fail("删除自启动项失败: " + removed.error().text());
  }
  return {};
}

// Only keys inside [Desktop Entry] count, and a key given twice keeps its last value. A missing
// folder, executable or file gives false.
bool desktop_entry_enabled(const std::optional<std::string>& folder,
                           const std::optional<std::string>& executable) {
  if (!folder || !executable) return false;
  auto text = platform::read_whole_file(entry_path(*folder));
  if (!text) return false;
  bool in_entry = false;
  std::optional<std::string> program;
  bool hidden = false, switched_off = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!in_entry || eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "Exec") program = exec_program(value);
    // Only the exact text true hides it, and only false switches it off.
    if (key == "Hidden") hidden = value == "true";
    if (key == "X-GNOME-Autostart-enabled") switched_off = value == "false";
  }
  // The unescaped program is compared byte for byte with the path, so another spelling of the same
  // file reads as not enabled.
  return program == *executable && !hidden && !switched_off;
}

}  // namespace tolvik::autostart
