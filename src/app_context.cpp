/*
 * Builds the application context from the generated page assets and icon files, after checking
 * that the entry page is present and the first icon decodes as 32 x 32 RGBA. Any failure throws
 * std::runtime_error with a short reason.
 */
#include "app_context.hpp"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "assets/icon.hpp"

namespace quillora::generated {
std::span<const platform::EmbeddedFile> page_assets();
std::span<const platform::EmbeddedFile> icon_files();
}  // namespace quillora::generated

namespace quillora {

std::unique_ptr<platform::AppContext> build_app_context() {
  const auto assets = generated::page_assets();
  // Without /index.html the page has nothing to load, so this is refused at start-up.
  if (std::none_of(assets.begin(), assets.end(), [](const auto& file) { return file.path == "/index.html"; }))
    throw std::runtime_error("the page's entry document is missing");

  const auto icons = generated::icon_files();
  if (icons.empty()) throw std::runtime_error("the window icon is missing");
  auto rgba = platform::decode_png_rgba(icons.front().stored, 32);
  if (!rgba) throw std::runtime_error("the window icon is not a 32 x 32 RGBA image");

  // The icon member starts empty and is filled below; limits read from the environment replace the
  // ones in the built config.
  auto context = std::make_unique<platform::AppContext>(platform::AppContext{
      config::make_app_config(config::site_settings_from_environment()), platform::AssetTable(assets), {}});
  context->config.limits = config::limits_from_environment();
  std::copy(rgba->begin(), rgba->end(), context->icon_rgba.begin());
  return context;
}

}  // namespace quillora
