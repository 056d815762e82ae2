#include "framework/bridge.hpp"

#include <fmt/format.h>

#include "diagnostics/log.hpp"
#include "json/json.hpp"

namespace tolvik::framework {

namespace {

constexpr std::string_view kTarget = "tolvik::framework::bridge";
constexpr std::string_view kPluginPrefix = "plugin:";

std::string js_string(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

std::optional<std::uint64_t> id_member(const json::Value& v, std::string_view key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

std::string reply_script(std::uint64_t id, bool ok, std::string_view value_json) {
  return fmt::format("window.__TOLVIK__&&window.__TOLVIK__.__reply({},{},{})", id,
                     ok ? "true" : "false", value_json);
}

std::string channel_script(std::uint64_t channel, std::uint64_t index,
                           std::string_view message_json) {
  return fmt::format("window.__TOLVIK__&&window.__TOLVIK__.__channel({},{},{})", channel, index,
                     message_json);
}

std::string event_script(std::string_view name, std::string_view payload_json) {
  return fmt::format("window.__TOLVIK__&&window.__TOLVIK__.__event({},{})", js_string(name),
                     payload_json);
}

Bridge::Bridge(Backend& backend, const Context& context, const commands::CommandTable& table,
               commands::AppHandle& app, std::vector<Service> services)
    : backend_(backend), table_(table), app_(app), runtime_(backend, context) {
  for (auto& s : services) {
    std::string name = s.name;
    services_.insert_or_assign(std::move(name), std::move(s));
  }
}

void Bridge::receive(std::string_view window, std::string_view page_uri, std::string_view message) {
  auto parsed = json::parse(message);
  if (!parsed || !parsed->is_object()) {
    diagnostics::log(diagnostics::Level::Warn, kTarget, "malformed bridge message dropped");
    return;
  }
  auto id = id_member(*parsed, "id");
  auto cmd = parsed->find("cmd");
  if (!id || cmd == parsed->end() || !cmd->is_string()) {
    diagnostics::log(diagnostics::Level::Warn, kTarget, "bridge message without id or cmd dropped");
    return;
  }
  auto reply = std::make_shared<detail::PendingReply>(backend_, *id);
  const auto name = cmd->get<std::string>();

  // Nothing of a foreign page reaches the dispatcher or a service.
  if (!is_own_origin(page_uri)) {
    diagnostics::log(diagnostics::Level::Warn, kTarget,
                     "request {} refused: the page is not of the program's own origin", name);
    reply->send(false, js_string("request refused: the page is not of the program's own origin"));
    return;
  }

  json::Value args = json::Value::object();
  if (auto a = parsed->find("args"); a != parsed->end()) args = std::move(*a);
  std::optional<Channel> channel;
  if (auto ch = id_member(*parsed, "channel")) channel.emplace(backend_, *ch);

  if (std::string_view(name).starts_with(kPluginPrefix)) {
    call_service(window, name, Invocation(reply, std::move(args), std::move(channel)));
    return;
  }
  auto answer = dispatch_command(name, args);
  reply->send(answer.ok, std::move(answer.json));
}

commands::Reply Bridge::dispatch_command(std::string_view name, const json::Value& args) {
  return commands::dispatch(table_, name, commands::Payload(args), app_);
}

void Bridge::call_service(std::string_view window, std::string_view name, const Invocation& call) {
  std::string_view rest = name.substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  std::string_view service = rest.substr(0, bar);
  std::string_view command = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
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
  backend_.post([this, name = std::string(name), payload = json::dump(payload)] {
    auto it = runtime_.listeners.find(name);
    if (it == runtime_.listeners.end() || it->second.empty()) return;
    backend_.evaluate(event_script(name, payload));
  });
}

// ---- service plumbing ----

namespace detail {

PendingReply::~PendingReply() {
  if (!answered_.load()) {
    backend_.post([&backend = backend_, id = id_] {
      backend.evaluate(reply_script(id, false, "\"the request was dropped unanswered\""));
    });
  }
}

void PendingReply::send(bool ok, std::string value_json) {
  if (answered_.exchange(true)) return;
  backend_.post([&backend = backend_, id = id_, ok, value = std::move(value_json)] {
    backend.evaluate(reply_script(id, ok, value));
  });
}

}  // namespace detail

void Channel::send(const nlohmann::json& message) const {
  std::string text = json::dump(message);
  std::lock_guard l(state_->mutex);
  std::uint64_t index = state_->next++;
  state_->backend.post(
      [&backend = state_->backend, id = state_->id, index, text = std::move(text)] {
        backend.evaluate(channel_script(id, index, text));
      });
}

void Invocation::resolve_json(const nlohmann::json& value) const { resolve(json::dump(value)); }

void Invocation::reject(std::string_view text) const { reply_->send(false, js_string(text)); }

std::uint64_t ResourceTable::add(std::shared_ptr<void> resource) {
  std::lock_guard l(mutex_);
  std::uint64_t rid = next_++;
  items_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<void> ResourceTable::get(std::uint64_t rid) const {
  std::lock_guard l(mutex_);
  auto it = items_.find(rid);
  return it == items_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint64_t rid) {
  std::lock_guard l(mutex_);
  return items_.erase(rid) > 0;
}

std::string string_arg(const json::Value& args, std::string_view key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace tolvik::framework
