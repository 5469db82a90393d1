/*
 * Reads the system clock as whole milliseconds since the Unix epoch.
 */
#pragma once
#include <chrono>
#include <cstdint>

namespace quillora {

inline std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace quillora
