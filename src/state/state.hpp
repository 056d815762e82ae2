// The shared state objects: one value behind one lock, and the registry that holds one of them
// per type for the life of the application. Below every module, so the log and the command
// layer can both name them.
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace tolvik::state {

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

}  // namespace tolvik::state
