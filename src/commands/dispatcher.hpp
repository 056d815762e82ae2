// The command dispatcher: finds a command by its exact name, reads its keyed arguments in
// order (stopping at the first that cannot be read), runs the body and turns its result into
// the reply: compact JSON on success, a JSON string with the error text on failure.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "commands/app_error.hpp"
#include "commands/app_handle.hpp"
#include "commands/file_list.hpp"
#include "json/json.hpp"

namespace tolvik::commands {

// Arguments sent as raw bytes instead of JSON (the page never does; the bridge admits it).
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<json::Value, RawBytes>;

struct Reply {
  bool ok = true;
  std::string json;  // compact JSON of the result, or a JSON string holding the error text

  static Reply success(std::string compact_json) { return {true, std::move(compact_json)}; }
  static Reply failure(std::string_view text);
  // The failure's text (for a failure reply).
  [[nodiscard]] std::string failure_text() const;
};

// The arguments of one request, read by key.
class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  // The argument `key` as a T, or the whole failure text:
  // "invalid args `key` for command `cmd`: reason".
  template <class T>
  [[nodiscard]] std::expected<T, std::string> read(std::string_view key) const {
    auto member = find(key);
    if (!member) return std::unexpected(member.error());
    auto v = json::from_value<T>(**member);
    if (!v) return std::unexpected(frame(key, v.error().message));
    return std::move(*v);
  }

  [[nodiscard]] std::string_view command() const { return command_; }

 private:
  [[nodiscard]] std::expected<const json::Value*, std::string> find(std::string_view key) const;
  [[nodiscard]] std::string frame(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const Payload& payload_;
};

using Handler = std::function<Reply(const Args&, AppHandle&)>;
// Reads the arguments straight from their JSON text and runs the body; nullopt, with the body
// not run, when the text is anything but the plain case (the parsed road then answers).
using TextHandler = std::function<std::optional<Reply>(std::string_view, AppHandle&)>;

namespace detail {

template <class T>
Reply success_of(T&& v) {
  if constexpr (std::is_same_v<std::decay_t<T>, json::RawJson>) {
    return Reply::success(std::move(v.text));
  } else {
    return Reply::success(json::to_compact(v));
  }
}

template <class R>
Reply to_reply(R&& r) {
  using T = std::decay_t<R>;
  if constexpr (requires { typename T::error_type; }) {
    if (!r) return Reply::failure(r.error().display());
    if constexpr (std::is_void_v<typename T::value_type>) {
      return Reply::success("null");
    } else {
      return success_of(std::move(*r));
    }
  } else {
    return success_of(std::forward<R>(r));
  }
}

// The members `keys` of an arguments object read straight from its text, other members
// skipped. Nullopt for anything but a valid JSON text of an object that holds every key with a
// value its type reads (a member named twice keeps its last value, as in a parsed object); the
// parsed road then gives the exact message. It accepts exactly the texts that json::parse
// accepts, the nesting limit included, so a request never passes here that it would refuse.
template <class... A, std::size_t... I>
std::optional<std::tuple<std::optional<A>...>> read_from_text(
    std::string_view text, const std::array<std::string_view, sizeof...(A)>& keys,
    std::index_sequence<I...>) {
  json::TextReader r(text);
  r.limit_skipped_depth();
  if (r.parse_whitespace() != '{' || r.enter()) return std::nullopt;
  r.eat_char();
  std::tuple<std::optional<A>...> values;
  bool first = true;
  while (true) {
    auto key = r.map_next_key(first);
    if (!key) return std::nullopt;
    if (!*key) break;
    if (r.parse_object_colon()) return std::nullopt;
    bool matched = false;
    bool failed = false;
    (
        [&] {
          if (matched || keys[I] != **key) return;
          matched = true;
          // A list is counted first, so a long one is read without growing.
          auto v = [&] {
            if constexpr (json::detail::is_vector<A>::value) {
              return json::Codec<A>::read(json::TextSource(r), r.count_elements());
            } else {
              return json::Codec<A>::read(json::TextSource(r));
            }
          }();
          if (!v) {
            failed = true;
          } else {
            std::get<I>(values).emplace(std::move(*v));
          }
        }(),
        ...);
    if (failed || (!matched && r.ignore_value())) return std::nullopt;
  }
  r.leave();
  if (r.end_map() || r.end()) return std::nullopt;
  if (!(std::get<I>(values).has_value() && ...)) return std::nullopt;
  return values;
}

}  // namespace detail

class CommandTable {
 public:
  // A command whose body reads the arguments itself.
  void add(std::string name, Handler handler);

  // A command with keyed arguments of types A..., read in the order of `keys`; the body is
  // called as body(app, a...) and returns a value, AppResult<T>, AppResult<void> or void.
  // The arguments are read from a parsed value or, by invoke_text, straight from their text.
  template <class... A, class Body>
  void add(std::string name, std::array<std::string_view, sizeof...(A)> keys, Body body) {
    auto from_value = [keys, body](const Args& args, AppHandle& app) -> Reply {
      return read_then_call<A...>(args, app, keys, body, std::index_sequence_for<A...>{});
    };
    auto from_text = [keys, body](std::string_view text, AppHandle& app) -> std::optional<Reply> {
      auto values = detail::read_from_text<A...>(text, keys, std::index_sequence_for<A...>{});
      if (!values) return std::nullopt;
      return call(app, body, *values, std::index_sequence_for<A...>{});
    };
    handlers_.insert_or_assign(std::move(name), Entry{std::move(from_value), std::move(from_text)});
  }

  // Dispatches one request; nullopt when the name is not a command (the bridge answers it).
  [[nodiscard]] std::optional<Reply> invoke_handler(std::string_view name, const Payload& payload,
                                                    AppHandle& app) const;
  // Dispatches one request whose arguments are JSON text, when its command reads them from text
  // and the text is the plain case; nullopt otherwise, before any body runs.
  [[nodiscard]] std::optional<Reply> invoke_text(std::string_view name, std::string_view args,
                                                 AppHandle& app) const;
  [[nodiscard]] bool contains(std::string_view name) const;
  // A command that is answered at once on the thread that receives it, never queued behind the
  // running command (cancel_batch): it must be quick and touch only what is safe from any thread.
  void run_at_once(std::string name);
  [[nodiscard]] bool runs_at_once(std::string_view name) const;
  [[nodiscard]] std::vector<std::string> names() const;

 private:
  template <class... A, class Body, std::size_t... I>
  static Reply read_then_call(const Args& args, AppHandle& app,
                              const std::array<std::string_view, sizeof...(A)>& keys,
                              const Body& body, std::index_sequence<I...>) {
    std::tuple<std::optional<A>...> values;
    std::optional<std::string> failure;
    (
        [&] {
          if (failure) return;
          auto v = args.template read<A>(keys[I]);
          if (!v) {
            failure = std::move(v.error());
          } else {
            std::get<I>(values).emplace(std::move(*v));
          }
        }(),
        ...);
    if (failure) return Reply::failure(*failure);
    return call(app, body, values, std::index_sequence<I...>{});
  }

  template <class... A, class Body, std::size_t... I>
  static Reply call(AppHandle& app, const Body& body, std::tuple<std::optional<A>...>& values,
                    std::index_sequence<I...>) {
    using R = std::invoke_result_t<const Body&, AppHandle&, A&&...>;
    if constexpr (std::is_void_v<R>) {
      body(app, std::move(*std::get<I>(values))...);
      return Reply::success("null");
    } else {
      return detail::to_reply(body(app, std::move(*std::get<I>(values))...));
    }
  }

  struct Entry {
    Handler from_value;
    TextHandler from_text;  // empty: the command reads parsed values only
  };
  std::unordered_map<std::string, Entry> handlers_;
  std::vector<std::string> at_once_;
};

// What the command bridge answers: the dispatcher's reply, or "Command X not found".
[[nodiscard]] Reply dispatch(const CommandTable& table, std::string_view name,
                             const Payload& payload, AppHandle& app);

// The same for arguments given as JSON text ("{}" for none), the road of tolvik-invoke and the
// window's bridge: large arguments go straight from the text into the typed values; any other
// case is parsed first, and text that is not JSON fails with "invalid JSON arguments: " and the
// reader's message with its position. The reply is the same as dispatch() gives for the parsed
// text.
[[nodiscard]] Reply dispatch_text(const CommandTable& table, std::string_view name,
                                  std::string_view args, AppHandle& app);

}  // namespace tolvik::commands
