/*
 * Runs a function on a fresh pthread with a chosen stack size and name, and blocks until the
 * thread ends. The wait keeps the caller's function object alive for the thread's whole run, so
 * its address can be passed in.
 */
#include "core/thread.hpp"

#include <pthread.h>

#include <cstring>

namespace quillora::platform {

std::optional<std::string> run_on_thread(const std::string& name, std::size_t stack_bytes,
                                         const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int error = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (error == 0) {
    error = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
          (*static_cast<const std::function<void()>*>(data))();
          return nullptr;
        },
        const_cast<std::function<void()>*>(&body));
  }
  pthread_attr_destroy(&attr);
  if (error != 0) return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
  // Linux thread names hold at most 15 characters plus the terminator, so longer names are cut
  // before naming.
  pthread_setname_np(thread, name.substr(0, 15).c_str());
  pthread_join(thread, nullptr);
  return std::nullopt;
}

}  // namespace quillora::platform
