#pragma once

#include <memory>

#include "core/context.hpp"

namespace quillora {

// The application context from the compiled-in configuration, page assets and icon. Throws when a
// piece is damaged (an asset missing, the icon not a 32 x 32 RGBA image).
std::unique_ptr<platform::AppContext> build_app_context();

}  // namespace quillora
