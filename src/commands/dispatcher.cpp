/*
 * Implements the table lookup and both dispatch roads. dispatch_text tries a command's text reader
 * first; otherwise it parses the JSON and calls dispatch, which runs the parsed-value handler and
 * turns an unknown name into a failure. Args frames every lookup error with the key and the
 * command.
 */
#include "commands/dispatcher.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "json/json.hpp"
#include "platform/fs.hpp"

namespace tolvik::commands {

// Written as a JSON string so failure_text can parse it back; the text a"b becomes "a\"b".
Reply Reply::failure(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return {false, std::move(out)};
}

std::string Reply::failure_text() const {
  auto v = json::parse(json);
  if (v && v->is_string()) return v->get<std::string>();
  // Text that does not parse as a JSON string comes back raw.
  return json;
}

std::expected<const json::Value*, std::string> Args::find(std::string_view key) const {
  if (std::holds_alternative<RawBytes>(payload_)) {
    return std::unexpected(frame(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                         "payload",
                         command_, key)));
  }
  const auto& v = std::get<json::Value>(payload_);
  // A payload that is not an object is missing every key.
  if (v.is_object()) {
    auto it = v.find(key);
    if (it != v.end()) return &*it;
  }
  return std::unexpected(
      frame(key, fmt::format("command {} missing required key {}", command_, key)));
}

std::string Args::frame(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

void CommandTable::add(std::string name, Handler handler) {
  // Adding a name again replaces the earlier command; a plain Handler has no text reader, so
  // invoke_text skips it.
  handlers_.insert_or_assign(std::move(name), Entry{std::move(handler), {}});
}

bool CommandTable::contains(std::string_view name) const {
  return handlers_.find(std::string(name)) != handlers_.end();
}

void CommandTable::run_at_once(std::string name) { at_once_.push_back(std::move(name)); }

bool CommandTable::runs_at_once(std::string_view name) const {
  return std::find(at_once_.begin(), at_once_.end(), name) != at_once_.end();
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : handlers_) out.push_back(name);
  // Sorted, since the map's iteration order is unspecified.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<Reply> CommandTable::invoke_handler(std::string_view name, const Payload& payload,
                                                  AppHandle& app) const {
  auto it = handlers_.find(std::string(name));
  if (it == handlers_.end()) return std::nullopt;
  Args args(name, payload);
  return it->second.from_value(args, app);
}

std::optional<Reply> CommandTable::invoke_text(std::string_view name, std::string_view args,
                                               AppHandle& app) const {
  auto it = handlers_.find(std::string(name));
  // A command without a text reader also gives nullopt, sending dispatch_text to the parsing road.
  if (it == handlers_.end() || !it->second.from_text) return std::nullopt;
  return it->second.from_text(args, app);
}

Reply dispatch(const CommandTable& table, std::string_view name, const Payload& payload,
               AppHandle& app) {
  if (auto reply = table.invoke_handler(name, payload, app)) return std::move(*reply);
  // The name is echoed: bytes that are not UTF-8 would make the reply invalid JSON.
  return Reply::failure(
      fmt::format("Command {} not found", platform::to_display(std::string(name))));
}

Reply dispatch_text(const CommandTable& table, std::string_view name, std::string_view args,
                    AppHandle& app) {
  if (auto reply = table.invoke_text(name, args, app)) return std::move(*reply);
  auto parsed = json::parse(args);
  // The name is checked only after parsing, so an unknown command with bad JSON reports the JSON
  // error.
  if (!parsed) return Reply::failure("invalid JSON arguments: " + parsed.error().text());
  return dispatch(table, name, Payload(std::move(*parsed)), app);
}

}  // namespace tolvik::commands
