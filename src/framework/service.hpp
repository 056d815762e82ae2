// Framework services: named groups of commands the page calls as "plugin:<service>|<command>".
// A handler gets the request as an Invocation, answers it exactly once (at once or later, from
// any thread) and may send ordered messages on the request's channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "framework/backend.hpp"
#include "framework/context.hpp"
#include "json/value.hpp"

namespace tolvik::framework {

namespace detail {

// One request's answer: sent once, on the UI thread; a request dropped unanswered fails.
class PendingReply {
 public:
  PendingReply(Backend& backend, std::uint64_t id) : backend_(backend), id_(id) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply();

  void send(bool ok, std::string value_json);

 private:
  Backend& backend_;
  std::uint64_t id_;
  std::atomic<bool> answered_ = false;
};

struct ChannelState {
  Backend& backend;
  std::uint64_t id;
  std::mutex mutex;
  std::uint64_t next = 0;
};

}  // namespace detail

// Messages to the page on a request's channel, delivered in the order sent. Any thread.
class Channel {
 public:
  Channel(Backend& backend, std::uint64_t id)
      : state_(std::make_shared<detail::ChannelState>(backend, id)) {}
  void send(const nlohmann::json& message) const;
  [[nodiscard]] std::uint64_t id() const { return state_->id; }

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

class Invocation {
 public:
  Invocation(std::shared_ptr<detail::PendingReply> reply, json::Value args,
             std::optional<Channel> channel)
      : reply_(std::move(reply)), args_(std::move(args)), channel_(std::move(channel)) {}

  [[nodiscard]] const json::Value& args() const { return args_; }
  [[nodiscard]] const std::optional<Channel>& channel() const { return channel_; }

  // The first answer counts; later ones are ignored. Any thread.
  void resolve(std::string compact_json) const { reply_->send(true, std::move(compact_json)); }
  void resolve_json(const nlohmann::json& value) const;
  void reject(std::string_view text) const;
  void respond(const commands::Reply& reply) const { reply_->send(reply.ok, reply.json); }

 private:
  std::shared_ptr<detail::PendingReply> reply_;
  json::Value args_;
  std::optional<Channel> channel_;
};

// What `plugin:resources|close` reaches: the services that hand the page ids of objects they
// hold (an update offer, a downloaded package), each releasing its own. Filled before the bridge
// starts; UI thread.
class ResourceTable {
 public:
  using Closer = std::function<bool(std::uint64_t rid)>;
  void add_owner(Closer close) { owners_.push_back(std::move(close)); }
  // False when no owner holds `rid`.
  bool close(std::uint64_t rid) const;

 private:
  std::vector<Closer> owners_;
};

// What services reach: the native side, the configuration and the bridge's own records.
struct Runtime {
  Runtime(Backend& b, const Context& c) : backend(b), context(c) {}
  Backend& backend;
  const Context& context;
  // Paths the user chose in an open or save dialog of this run: the only ones the text-file
  // service reads or writes. UI thread.
  std::set<std::string> chosen_paths;
  // Event name -> listener ids of the page. UI thread.
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners;
  std::uint64_t next_listener = 1;
  ResourceTable resources;
};

using ServiceHandler = std::function<void(const Invocation&, Runtime&)>;

struct Service {
  std::string name;
  std::map<std::string, ServiceHandler, std::less<>> commands;
  // Releases an id this service handed the page; false for one it does not hold. Empty when it
  // hands out none.
  ResourceTable::Closer close_resource = {};
};

// An optional string member of the arguments ("" when absent or not a string).
[[nodiscard]] std::string string_arg(const json::Value& args, std::string_view key);

}  // namespace tolvik::framework
