/*
 * Turns page messages into answered requests. receive only queues the text on the reader thread.
 * There, handle reads the head and drops messages with no id or a wrong token. It then refuses
 * oversized, foreign-origin or malformed requests through a PendingReply, which gives each
 * admitted request one answer. Program commands go to the command thread, or run at once when the
 * table says so. "plugin:" commands are posted to the UI thread, checked against the permission
 * set and routed to a service. Replies, channel messages and events all reach the page as scripts
 * posted to the UI thread.
 */
#include "framework/bridge.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "diagnostics/log.hpp"
#include "framework/embedded.hpp"
#include "json/json.hpp"
#include "json/text_reader.hpp"
#include "platform/random.hpp"

namespace tolvik::framework {

namespace {

constexpr std::string_view kTarget = "tolvik::framework::bridge";
constexpr std::string_view kPluginPrefix = "plugin:";

// Quotes `s` as a JSON string literal, for use as a reply value or a script argument.
std::string js_string(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

// Stands in bridge.js for the token of the run.
constexpr std::string_view kTokenMark = "@TOLVIK_TOKEN@";

// One request as the reader finds it; the arguments stay text for the dispatcher to read.
struct Request {
  std::optional<std::uint64_t> id;
  std::optional<std::string> token;
  std::optional<std::string> cmd;
  std::string_view args = "{}";
  std::optional<std::uint64_t> channel;
  std::optional<std::string> error;  // why the message cannot be read
};

// Reads {"token", "id", "cmd", "args", "channel"}: the members before a fault are kept, so a
// request whose id was read can be answered. With `head_only` it stops once the token and id
// are read (the bridge script writes them first).
Request read_request(std::string_view text, bool head_only) {
  Request r;
  json::TextReader in(text);
  in.limit_skipped_depth();
  // Records the reader's error and returns the members read so far, so the caller can still answer
  // by id.
  auto failed = [&](const json::Error& e) {
    r.error = e.text();
    return r;
  };
  if (in.parse_whitespace() != '{') {
    r.error = "the message is not a JSON object";
    return r;
  }
  if (auto e = in.enter()) return failed(*e);
  in.eat_char();
  for (bool first = true;;) {
    // An error ends the read; an empty key result means the object has closed.
    auto key = in.map_next_key(first);
    if (!key) return failed(key.error());
    if (!*key) break;
    if (auto e = in.parse_object_colon()) return failed(*e);
    const std::string& k = **key;
    if (k == "args") {
      (void)in.parse_whitespace();
      // The arguments are not parsed here. args views `text` from the value's first to its last
      // character, so it is valid only while `text` lives.
      const std::size_t begin = in.index();
      if (auto e = in.ignore_value()) return failed(*e);
      r.args = text.substr(begin, in.index() - begin);
    } else if (k == "id" || k == "channel" || k == "cmd" || k == "token") {
      auto v = in.parse_value();
      if (!v) return failed(v.error());
      // An id or channel that is not an unsigned integer, or a cmd or token that is not a string,
      // is left unset rather than failing the read. A repeated key replaces the earlier value.
      auto number = [&]() -> std::optional<std::uint64_t> {
        if (!v->is_number_unsigned()) return std::nullopt;
        return v->get<std::uint64_t>();
      };
      auto string = [&]() -> std::optional<std::string> {
        if (!v->is_string()) return std::nullopt;
        return v->get<std::string>();
      };
      if (k == "id") r.id = number();
      if (k == "channel") r.channel = number();
      if (k == "cmd") r.cmd = string();
      if (k == "token") r.token = string();
    } else if (auto e = in.ignore_value()) {
      return failed(*e);
    }
    // In head-only mode, once both fields are read, the rest of the message and the closing checks
    // below are never looked at.
    if (head_only && r.id && r.token) return r;
  }
  in.leave();
  if (auto e = in.end_map()) return failed(*e);
  if (auto e = in.end()) return failed(*e);
  return r;
}

}  // namespace

// Example: id 7, ok, value "42" gives window.__TOLVIK__&&window.__TOLVIK__.__reply(7,true,42). The
// guard makes the script do nothing on a page without the bridge object. value_json is inserted
// verbatim, so it must already be JSON text.
std::string reply_script(std::uint64_t id, bool ok, std::string_view value_json) {
  return fmt::format("window.__TOLVIK__&&window.__TOLVIK__.__reply({},{},{})", id,
                     ok ? "true" : "false", value_json);
}

std::string channel_script(std::uint64_t channel, std::uint64_t index,
                           std::string_view message_json) {
  return fmt::format("window.__TOLVIK__&&window.__TOLVIK__.__channel({},{},{})", channel, index,
                     message_json);
}

// The event name is quoted here; the payload must already be JSON text.
std::string event_script(std::string_view name, std::string_view payload_json) {
  return fmt::format("window.__TOLVIK__&&window.__TOLVIK__.__event({},{})", js_string(name),
                     payload_json);
}

Bridge::Bridge(Backend& backend, const Context& context, const commands::CommandTable& table,
               commands::AppHandle& app, std::vector<Service> services)
    : backend_(backend), table_(table), app_(app), runtime_(backend, context) {
  // Services are keyed by name, and with a duplicate name the later one replaces the earlier. The
  // name is copied first because `s` is moved in the same call.
  for (auto& s : services) {
    std::string name = s.name;
    services_.insert_or_assign(std::move(name), std::move(s));
  }
  // Only the services kept in the map register their resource closer, and they do so in name
  // order.
  for (const auto& [name, s] : services_) {
    if (s.close_resource) runtime_.resources.add_owner(s.close_resource);
  }
  std::array<std::byte, 16> bytes{};
  if (!platform::random_bytes(bytes)) {
    // Without a secret no frame's request could be told from the page's own.
    diagnostics::log(diagnostics::Level::Error, kTarget, "no random bytes for the bridge token");
    std::abort();
  }
  // Each byte becomes two lower-case hex digits, so the token has 32 characters.
  for (auto b : bytes) token_ += fmt::format("{:02x}", static_cast<unsigned>(b));
}

std::string Bridge::page_script() const {
  std::string script(embedded::bridge_script());
  // Only the first occurrence of the mark is replaced; a script without the mark is returned
  // unchanged.
  if (auto at = script.find(kTokenMark); at != std::string::npos) {
    script.replace(at, kTokenMark.size(), token_);
  }
  return script;
}

void Bridge::start() {
  reader_.start();
  commands_.start();
}

void Bridge::post_command(std::function<void()> task) { commands_.post(std::move(task)); }

void Bridge::wait_idle() {
  reader_.wait_idle();
  commands_.wait_idle();
}

void Bridge::receive(std::string_view window, std::string_view page_uri, std::string message) {
  // The message is moved into a shared buffer so that a queued program command can keep it alive
  // along with its argument view.
  reader_.post([this, window = std::string(window), page_uri = std::string(page_uri),
                message = std::make_shared<const std::string>(std::move(message))] {
    handle(window, page_uri, message);
  });
}

void Bridge::handle(const std::string& window, const std::string& page_uri,
                    std::shared_ptr<const std::string> message) {
  // An oversized message is read only far enough to find its id and token, so it can be refused by
  // id without reading the whole text.
  const bool too_large = message->size() > commands::kMaxRequestBytes;
  auto request = read_request(*message, too_large);
  // Without an id there is nothing to address an answer to.
  if (!request.id) {
    diagnostics::log(diagnostics::Level::Warn, kTarget, "bridge message without an id dropped");
    return;
  }
  // A subframe reaches the message handler too, but not the top frame's script with the token;
  // an answer would go to the top frame, so it gets none.
  if (request.token != token_) {
    diagnostics::log(diagnostics::Level::Warn, kTarget,
                     "request {} dropped: it did not come from the page's top frame", *request.id);
    return;
  }
  // From here on every path answers: a PendingReply destroyed unanswered sends a failure itself.
  auto reply = std::make_shared<detail::PendingReply>(backend_, *request.id);
  if (too_large) {
    // The shift gives the limit in whole MiB, rounded down.
    reply->send(false, js_string(fmt::format("request refused: it is larger than {} MiB",
                                             commands::kMaxRequestBytes >> 20)));
    return;
  }
  // Nothing of a foreign page reaches the dispatcher or a service.
  if (!is_own_origin(page_uri)) {
    diagnostics::log(diagnostics::Level::Warn, kTarget,
                     "request {} refused: the page is not of the program's own origin",
                     request.cmd.value_or(""));
    reply->send(false, js_string("request refused: the page is not of the program's own origin"));
    return;
  }
  // A read error is reported even when a command name was found, since the arguments or the
  // object's end may be broken.
  if (request.error || !request.cmd) {
    reply->send(false,
                js_string("malformed request: " + request.error.value_or("no command name")));
    return;
  }
  const std::string& name = *request.cmd;

  if (name.starts_with(kPluginPrefix)) {
    // Service arguments are parsed in full on the reader thread, so the UI thread receives a ready
    // value.
    auto args = json::parse(request.args);
    if (!args) {
      reply->send(false, js_string("invalid JSON arguments: " + args.error().text()));
      return;
    }
    std::optional<Channel> channel;
    if (request.channel) channel.emplace(backend_, *request.channel);
    backend_.post(
        [this, window, name, call = Invocation(reply, std::move(*args), std::move(channel))] {
          call_service(window, name, call);
        });
    return;
  }
  // Capturing `message` keeps the text that `args` views alive until the command has run.
  auto run = [this, reply, message, name, args = request.args] {
    auto answer = commands::dispatch_text(table_, name, args, app_);
    reply->send(answer.ok, std::move(answer.json));
  };
  // A cancel request is answered at once, beside the batch it stops.
  if (table_.runs_at_once(name)) {
    run();
  } else {
    commands_.post(std::move(run));
  }
}

void Bridge::call_service(std::string_view window, std::string_view name, const Invocation& call) {
  // Example: "plugin:fs|read" gives service "fs" and command "read". A name without "|" gives an
  // empty command, which is then looked up as "fs|".
  std::string_view rest = name.substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  std::string_view service = rest.substr(0, bar);
  std::string_view command = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
  // The permission check comes first, so a refused call gets the same answer whether or not the
  // service exists.
  if (!runtime_.context.permissions.allows(window, service, command)) {
    call.reject(
        fmt::format("{}.{} not allowed: it is not in the page's permission set", service, command));
    return;
  }
  auto s = services_.find(service);
  if (s != services_.end()) {
    if (auto c = s->second.commands.find(command); c != s->second.commands.end()) {
      c->second(call, runtime_);
      return;
    }
  }
  call.reject(fmt::format("Command {} not found", name));
}

void Bridge::emit(std::string_view name, const nlohmann::json& payload) {
  // The payload is serialised on the calling thread; the listener lookup and the script both run
  // on the UI thread.
  backend_.post([this, name = std::string(name), payload = json::dump(payload)] {
    auto it = runtime_.listeners.find(name);
    if (it == runtime_.listeners.end() || it->second.empty()) return;
    backend_.evaluate(event_script(name, payload));
  });
}

// ---- service plumbing ----

namespace detail {

PendingReply::~PendingReply() {
  // A request whose reply was never sent still gets a failure answer. The posted task refers to
  // the backend, which must outlive it.
  if (!answered_.load()) {
    backend_.post([&backend = backend_, id = id_] {
      backend.evaluate(reply_script(id, false, "\"the request was dropped unanswered\""));
    });
  }
}

void PendingReply::send(bool ok, std::string value_json) {
  // Only the first send counts, and later ones from any thread are ignored. The destructor then
  // sees the flag set.
  if (answered_.exchange(true)) return;
  backend_.post([&backend = backend_, id = id_, ok, value = std::move(value_json)] {
    backend.evaluate(reply_script(id, ok, value));
  });
}

}  // namespace detail

void Channel::send(const nlohmann::json& message) const {
  std::string text = json::dump(message);
  // The index is taken and the task posted under one lock, so the UI thread runs the channel's
  // messages in index order.
  std::lock_guard l(state_->mutex);
  std::uint64_t index = state_->next++;
  state_->backend.post(
      [&backend = state_->backend, id = state_->id, index, text = std::move(text)] {
        backend.evaluate(channel_script(id, index, text));
      });
}

void Invocation::resolve_json(const nlohmann::json& value) const { resolve(json::dump(value)); }

void Invocation::reject(std::string_view text) const { reply_->send(false, js_string(text)); }

bool ResourceTable::close(std::uint64_t rid) const {
  // Owners are asked in registration order until one reports that it closed the id; the result is
  // false when none did.
  return std::ranges::any_of(owners_, [rid](const Closer& close) { return close(rid); });
}

std::string string_arg(const json::Value& args, std::string_view key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  // Returns an empty string when args is not an object, the key is absent, or its value is not a
  // string.
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace tolvik::framework
