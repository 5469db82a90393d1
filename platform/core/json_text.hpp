#pragma once
// The JSON text of an answer, written fast: long texts (a file, thousands of rows) are copied in runs
// and escaped only where needed. The output is exactly what nlohmann's
// dump(-1, ' ', false, error_handler_t::replace) writes, several times sooner.

#include <string>

#include <nlohmann/json.hpp>

namespace quillora::platform {

std::string json_text(const nlohmann::json& value);

}  // namespace quillora::platform
