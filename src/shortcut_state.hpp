#pragma once
// The two shortcut texts in force, each behind a lock of its own. Locks are taken one at a time,
// except in `both()`, which takes `toggle` and then `new_prompt`; nothing takes them the other way.

#include <mutex>
#include <string>
#include <utility>

namespace quillora {

class ShortcutState {
 public:
  ShortcutState() = default;
  ShortcutState(std::string toggle, std::string new_prompt)
      : toggle_(std::move(toggle)), new_prompt_(std::move(new_prompt)) {}

  std::string toggle() const {
    std::lock_guard lock(toggle_mutex_);
    return toggle_;
  }
  std::string new_prompt() const {
    std::lock_guard lock(new_prompt_mutex_);
    return new_prompt_;
  }
  void set_toggle(std::string text) {
    std::lock_guard lock(toggle_mutex_);
    toggle_ = std::move(text);
  }
  void set_new_prompt(std::string text) {
    std::lock_guard lock(new_prompt_mutex_);
    new_prompt_ = std::move(text);
  }
  // Both texts as one consistent pair: {toggle, new_prompt}.
  std::pair<std::string, std::string> both() const {
    std::lock_guard toggle_lock(toggle_mutex_);
    std::lock_guard new_prompt_lock(new_prompt_mutex_);
    return {toggle_, new_prompt_};
  }

 private:
  mutable std::mutex toggle_mutex_;
  std::string toggle_;
  mutable std::mutex new_prompt_mutex_;
  std::string new_prompt_;
};

}  // namespace quillora
