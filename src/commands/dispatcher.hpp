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

// The file list forms the page sends.
using PathList = std::vector<std::string>;
using FilePair = std::pair<std::string, std::string>;  // full path, name as shown
using PairList = std::vector<FilePair>;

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

}  // namespace detail

class CommandTable {
 public:
  // A command whose body reads the arguments itself.
  void add(std::string name, Handler handler);

  // A command with keyed arguments of types A..., read in the order of `keys`; the body is
  // called as body(app, a...) and returns a value, AppResult<T>, AppResult<void> or void.
  template <class... A, class Body>
  void add(std::string name, std::array<std::string_view, sizeof...(A)> keys, Body body) {
    add(std::move(name), [keys, body](const Args& args, AppHandle& app) -> Reply {
      return read_then_call<A...>(args, app, keys, body, std::index_sequence_for<A...>{});
    });
  }

  // Dispatches one request; nullopt when the name is not a command (the bridge answers it).
  [[nodiscard]] std::optional<Reply> invoke_handler(std::string_view name, const Payload& payload,
                                                    AppHandle& app) const;
  [[nodiscard]] bool contains(std::string_view name) const;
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
    using R = std::invoke_result_t<const Body&, AppHandle&, A&&...>;
    if constexpr (std::is_void_v<R>) {
      body(app, std::move(*std::get<I>(values))...);
      return Reply::success("null");
    } else {
      return detail::to_reply(body(app, std::move(*std::get<I>(values))...));
    }
  }

  std::unordered_map<std::string, Handler> handlers_;
};

// What the command bridge answers: the dispatcher's reply, or "Command X not found".
[[nodiscard]] Reply dispatch(const CommandTable& table, std::string_view name,
                             const Payload& payload, AppHandle& app);

}  // namespace tolvik::commands
