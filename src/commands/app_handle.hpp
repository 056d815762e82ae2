// What a command body may reach of the application: the shared state objects, looked up by
// type, and events to the page. The same bodies run under the window, tolvik-invoke and tests.
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

namespace tolvik::commands {

// One value behind one lock.
template <class T>
class State {
 public:
  explicit State(T initial) : value_(std::move(initial)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  class Locked {
   public:
    Locked(std::mutex& m, T& v) : lock_(m), value_(&v) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  // Holds the lock for as long as the returned object lives.
  [[nodiscard]] Locked lock() { return Locked(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

// Holds at most one state object per type for the life of the application.
class StateRegistry {
 public:
  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;

  // Registers T with its initial value; false (and nothing changes) when T is held already.
  template <class T>
  bool manage(T initial) {
    std::lock_guard l(mutex_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) return false;
    it->second = std::shared_ptr<void>(std::make_shared<State<T>>(std::move(initial)));
    return true;
  }

  // The registered T; a type that was never registered is a broken invariant.
  template <class T>
  State<T>& get() {
    if (auto* s = try_get<T>()) return *s;
    std::abort();
  }

  template <class T>
  State<T>* try_get() {
    std::lock_guard l(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<State<T>*>(it->second.get());
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

class AppHandle {
 public:
  explicit AppHandle(StateRegistry& registry) : registry_(registry) {}
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;
  virtual ~AppHandle() = default;

  template <class T>
  State<T>& state() {
    return registry_.get<T>();
  }
  StateRegistry& registry() { return registry_; }

  // Sends an event to the page. May be called from any thread.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

 private:
  StateRegistry& registry_;
};

}  // namespace tolvik::commands
