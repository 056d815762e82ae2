/*
 * Builds the bridge services, each a name and a table of command handlers that take an Invocation
 * and the shared Runtime and settle it with resolve, resolve_json or reject. The open and save
 * dialog commands record each path the user picks in rt.chosen_paths, and the text-file commands
 * accept only paths found there, so a dialog has to come before any read or write. open_url hands
 * the desktop only what opener_address returns: http and https as they are, and mailto rebuilt
 * from its recipients, subject and body. answering_service turns one Answer function into a
 * handler per command, run either in the calling thread or on a detached thread.
 */
#include "framework/services.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "json/json.hpp"
#include "platform/own_files.hpp"

namespace tolvik::framework {

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char so that bytes above 0x7f reach std::tolower as non-negative
  // values, which it requires.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// `s` with its "%XX" sequences decoded; nullopt when one is broken.
std::optional<std::string> percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A "%" needs two hex digits after it: "%4" at the end (i = 0, size 2, 0 + 2 >= 2) and "%zz"
    // both fail the whole decode.
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      return std::nullopt;
    }
    // Two hex digits in base 16 give 0 to 255; "%2C", for example, becomes 44, a comma.
    out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
    // Skips the two digits; the loop's ++i then steps past the last of them.
    i += 2;
  }
  return out;
}

// Calls `f` with each piece of `s` between separators `sep`.
template <class F>
void for_each_piece(std::string_view s, char sep, F f) {
  // An empty `s` still calls `f` once with an empty piece, and "a,,b" or a trailing separator
  // yield empty pieces too, so callers must accept them.
  while (true) {
    const auto end = s.find(sep);
    // When no separator is left, substr(0, npos) passes the whole remainder as the last piece.
    f(s.substr(0, end));
    if (end == std::string_view::npos) return;
    s.remove_prefix(end + 1);
  }
}

// A mailto address with only its recipients and its "subject" and "body" fields: attachments,
// further headers and hidden copies that a page slips in never reach the mail program. A
// recipient that decodes to a separator or a control character (a header of its own in some
// mail programs) is left out too.
std::string mailto_kept(std::string_view rest) {
  // The fragment goes first, so a '?' or '&' after '#' never starts a field.
  rest = rest.substr(0, rest.find('#'));
  const auto query = rest.find('?');
  std::string out = "mailto:";
  bool first = true;
  // Recipients are the text before '?', split at commas.
  for_each_piece(rest.substr(0, query), ',', [&](std::string_view to) {
    auto plain = percent_decoded(to);
    // Checked on the decoded text but appended still encoded, so "x%3Fcc=y" is dropped because it
    // decodes to a '?', as are empty pieces and those with a broken "%XX".
    if (to.empty() || !plain || std::any_of(plain->begin(), plain->end(), [](unsigned char c) {
          return c < 0x20 || c == 0x7f || c == '?' || c == '&' || c == '#';
        })) {
      return;
    }
    // The comma goes only between kept recipients, so "a,,b" comes out as "mailto:a,b".
    if (!first) out += ',';
    out += to;
    first = false;
  });
  if (query == std::string_view::npos) return out;
  char sep = '?';
  for_each_piece(rest.substr(query + 1), '&', [&](std::string_view field) {
    const auto eq = field.find('=');
    auto name = percent_decoded(field.substr(0, eq));
    // A field with no '=' or with a broken "%XX" in its name is dropped.
    if (eq == std::string_view::npos || !name) return;
    // The name is compared decoded and lowercased, so "Subject" and "%73ubject" pass; the field
    // itself is copied undecoded.
    if (const std::string n = lower_ascii(*name); n != "subject" && n != "body") return;
    // The first kept field gets '?' and later ones '&': "a@x?cc=b&subject=Hi" becomes
    // "mailto:a@x?subject=Hi", and with no field kept no '?' is written at all.
    out += sep;
    out += field;
    sep = '&';
  });
  return out;
}

std::vector<FileFilter> filters_arg(const json::Value& args) {
  std::vector<FileFilter> out;
  // Arguments that are not an object, or whose "filters" is missing or not an array, give no
  // filters.
  auto it = args.is_object() ? args.find("filters") : args.end();
  if (it == args.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    // Entries that are not objects, and extensions that are not strings, are skipped without an
    // error.
    if (!f.is_object()) continue;
    FileFilter filter{string_arg(f, "name"), {}};
    if (auto e = f.find("extensions"); e != f.end() && e->is_array()) {
      for (const auto& ext : *e) {
        if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
      }
    }
    out.push_back(std::move(filter));
  }
  return out;
}

bool bool_arg(const json::Value& args, std::string_view key) {
  // Only a JSON boolean true counts: the string "true" or the number 1 give false.
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// The path argument of the text-file service, when the user chose it in a dialog of this run.
std::expected<std::string, std::string> chosen_path(const Invocation& call, Runtime& rt) {
  // The key must be present and a string before it is read.
  if (!call.args().is_object() || !call.args().contains("path") ||
      !call.args()["path"].is_string()) {
    return std::unexpected(std::string("missing required key path"));
  }
  auto path = call.args()["path"].get<std::string>();
  // A path is allowed only when one of the dialog callbacks recorded it in this Runtime's
  // chosen_paths.
  if (!rt.chosen_paths.contains(path)) {
    return std::unexpected(
        fmt::format("path not allowed: {} was not chosen in a file dialog", path));
  }
  return path;
}

}  // namespace

std::optional<std::string> opener_address(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string scheme = lower_ascii(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    if (rest.starts_with("//") && rest.size() > 2) return std::string(url);
    return std::nullopt;
  }
  // The rebuilt address starts with lowercase "mailto:" whatever case the page used.
  if (scheme == "mailto") return mailto_kept(rest);
  return std::nullopt;
}

Service answering_service(std::string name, std::span<const std::string_view> commands,
                          Answer answer, Delivery delivery,
                          std::function<bool(std::uint64_t)> close_resource) {
  Service s{std::move(name), {}, std::move(close_resource)};
  // A shared pointer to one const Answer lets every command's handler, and every detached thread,
  // use one function that lives while any of them runs.
  auto shared = std::make_shared<const Answer>(std::move(answer));
  for (std::string_view command : commands) {
    // The full bridge name is built once per command, when the service is made.
    std::string full = fmt::format("plugin:{}|{}", s.name, command);
    s.commands[std::string(command)] = [shared, full, delivery](const Invocation& call, Runtime&) {
      // The Invocation is captured by value, so a detached thread keeps its own after the handler
      // has returned; the Runtime is not captured at all.
      auto run = [shared, full, call] {
        ChannelSend channel;
        // Without a request channel the ChannelSend stays empty, which the Answer contract treats
        // as "no channel".
        if (call.channel()) {
          channel = [c = *call.channel()](const json::Value& message) { c.send(message); };
        }
        auto reply = (*shared)(full, commands::Payload(call.args()), channel);
        // An Answer that returns nullopt for this name rejects with "Command ... not found".
        if (!reply) return call.reject(fmt::format("Command {} not found", full));
        call.respond(*reply);
      };
      // AtOnce answers before the handler returns; otherwise the handler returns at once and the
      // reply arrives later from the detached thread.
      if (delivery == Delivery::AtOnce) return run();
      std::thread(std::move(run)).detach();
    };
  }
  return s;
}

Service process_service() {
  Service s{"process", {}};
  s.commands["restart"] = [](const Invocation& call, Runtime& rt) {
    // The request is resolved before the backend is asked to restart, so its reply does not depend
    // on the restart returning.
    call.resolve("null");
    rt.backend.restart();
  };
  s.commands["exit"] = [](const Invocation& call, Runtime& rt) {
    int code = 0;
    // Only a JSON integer is used; a missing code, 1.5 or "2" all exit with 0.
    if (auto it = call.args().find("code"); it != call.args().end() && it->is_number_integer()) {
      code = it->get<int>();
    }
    call.resolve("null");
    rt.backend.exit(code);
  };
  return s;
}

Service dialog_service() {
  Service s{"dialog", {}};
  s.commands["open"] = [](const Invocation& call, Runtime& rt) {
    OpenDialogOptions options{bool_arg(call.args(), "multiple"), bool_arg(call.args(), "directory"),
                              string_arg(call.args(), "title"),
                              string_arg(call.args(), "defaultPath"), filters_arg(call.args())};
    // Only the flag is copied into the callback, which answers after the dialog closes.
    bool multiple = options.multiple;
    // The callback holds rt by reference, so the Runtime must outlive every open dialog.
    rt.backend.open_dialog(options, [call, &rt, multiple](std::vector<std::string> paths) {
      // An empty list, a cancelled dialog, answers null and records nothing.
      if (paths.empty()) return call.resolve("null");
      // Every returned path is recorded, even the ones not sent back when `multiple` is false.
      for (const auto& p : paths) rt.chosen_paths.insert(p);
      // With `multiple` the page gets an array; otherwise it gets only the first path as a string.
      if (multiple) return call.resolve_json(paths);
      call.resolve_json(paths.front());
    });
  };
  s.commands["save"] = [](const Invocation& call, Runtime& rt) {
    SaveDialogOptions options{string_arg(call.args(), "title"),
                              string_arg(call.args(), "defaultPath"), filters_arg(call.args())};
    rt.backend.save_dialog(options, [call, &rt](std::optional<std::string> path) {
      if (!path) return call.resolve("null");
      rt.chosen_paths.insert(*path);
      call.resolve_json(*path);
    });
  };
  s.commands["message"] = [](const Invocation& call, Runtime& rt) {
    std::string kind = string_arg(call.args(), "kind");
    // Any kind other than "warning" or "error" is shown as Info, and only the exact text
    // "okcancel" gives two buttons.
    MessageDialogOptions options{
        string_arg(call.args(), "message"), string_arg(call.args(), "title"),
        kind == "warning" ? MessageKind::Warning
                          : (kind == "error" ? MessageKind::Error : MessageKind::Info),
        string_arg(call.args(), "buttons") == "okcancel"};
    bool ok_cancel = options.ok_cancel;
    rt.backend.message_dialog(options, [call, ok_cancel](bool ok) {
      // Only an OK/Cancel dialog reports which button was pressed; a single-button one answers
      // null either way.
      if (ok_cancel) return call.resolve(ok ? "true" : "false");
      call.resolve("null");
    });
  };
  return s;
}

Service opener_service() {
  Service s{"opener", {}};
  s.commands["open_url"] = [](const Invocation& call, Runtime& rt) {
    std::string url = string_arg(call.args(), "url");
    auto address = opener_address(url);
    if (!address) {
      return call.reject(
          fmt::format("not allowed to open {}: only http, https and mailto "
                      "addresses are opened",
                      url));
    }
    // The backend's own error text is what the page sees when the desktop cannot open the address.
    if (auto opened = rt.backend.open_uri(*address); !opened) return call.reject(opened.error());
    call.resolve("null");
  };
  return s;
}

Service app_service() {
  Service s{"app", {}};
  s.commands["version"] = [](const Invocation& call, Runtime& rt) {
    call.resolve_json(rt.context.version);
  };
  s.commands["name"] = [](const Invocation& call, Runtime& rt) {
    call.resolve_json(rt.context.product_name);
  };
  s.commands["identifier"] = [](const Invocation& call, Runtime& rt) {
    call.resolve_json(rt.context.identifier);
  };
  return s;
}

Service event_service() {
  Service s{"event", {}};
  s.commands["listen"] = [](const Invocation& call, Runtime& rt) {
    std::string event = string_arg(call.args(), "event");
    if (event.empty()) return call.reject("missing required key event");
    // Ids come from a post-incremented counter in the Runtime, so each listen in a run gets a new
    // one.
    std::uint64_t id = rt.next_listener++;
    // Listeners are grouped by event name; a name seen for the first time gets its set created
    // here.
    rt.listeners[event].insert(id);
    call.resolve(std::to_string(id));
  };
  s.commands["unlisten"] = [](const Invocation& call, Runtime& rt) {
    std::string event = string_arg(call.args(), "event");
    // An unknown event, a missing id or an id that is not an unsigned integer still answers null:
    // unlisten reports nothing.
    if (auto it = rt.listeners.find(event); it != rt.listeners.end()) {
      if (auto id = call.args().find("id"); id != call.args().end() && id->is_number_unsigned()) {
        it->second.erase(id->get<std::uint64_t>());
      }
    }
    call.resolve("null");
  };
  return s;
}

Service resources_service() {
  Service s{"resources", {}};
  s.commands["close"] = [](const Invocation& call, Runtime& rt) {
    auto rid = call.args().find("rid");
    // A missing id, a wrong type and an id the table does not close all give the same rejection.
    if (rid == call.args().end() || !rid->is_number_unsigned() ||
        !rt.resources.close(rid->get<std::uint64_t>())) {
      return call.reject("resource id is invalid");
    }
    call.resolve("null");
  };
  return s;
}

Service text_file_service() {
  Service s{"text", {}};
  s.commands["read_text_file"] = [](const Invocation& call, Runtime& rt) {
    auto path = chosen_path(call, rt);
    if (!path) return call.reject(path.error());
    auto text = platform::read_whole_file(*path);
    if (!text) return call.reject(text.error().text());
    // The text goes back as a JSON string, so a file that is not valid UTF-8 is refused rather
    // than sent.
    if (!json::is_utf8(*text)) return call.reject("stream did not contain valid UTF-8");
    call.resolve_json(*text);
  };
  s.commands["write_text_file"] = [](const Invocation& call, Runtime& rt) {
    auto path = chosen_path(call, rt);
    if (!path) return call.reject(path.error());
    std::string contents = string_arg(call.args(), "contents");
    // write_file_atomic's own error text is passed to the page unchanged.
    if (auto written = platform::write_file_atomic(*path, contents); !written) {
      return call.reject(written.error().text());
    }
    call.resolve("null");
  };
  return s;
}

}  // namespace tolvik::framework
