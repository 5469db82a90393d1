#pragma once
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "http/api.h"

// Pieces the routing files share.
namespace quillora::http::detail {

Response ok(const nlohmann::json& data);
Response okText(std::string_view dataJson);  // data already written as JSON text
nlohmann::json parseBody(const Request& request);
// Path parts against a pattern; "*" matches any one part.
bool matches(const std::vector<std::string>& parts, std::initializer_list<const char*> expected);

}  // namespace quillora::http::detail
