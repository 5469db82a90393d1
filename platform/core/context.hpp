#pragma once
// Everything the application needs to start besides code, built once and read-only afterwards.

#include <array>
#include <cstdint>

#include "app_config.hpp"
#include "assets/embedded.hpp"

namespace quillora::platform {

struct AppContext {
  config::AppConfig config;
  AssetTable assets;
  std::array<std::uint8_t, 32 * 32 * 4> icon_rgba{};  // the default window icon, decoded
};

}  // namespace quillora::platform
