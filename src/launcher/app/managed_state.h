#pragma once
// The shell's managed-state store: at most one shared value per type.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace arvolet {

class ManagedState {
 public:
  // Registers `value` under its type. When a value of that type is held already,
  // the held one stays and `value` is dropped; answers whether `value` was kept.
  // Never fails. Any thread.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered value of type T, or nullptr when none is registered. Any thread.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace arvolet
