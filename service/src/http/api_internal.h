#pragma once
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <vector>

#include "http/api.h"

// Pieces the routing files share.
namespace quillora::http::detail {

Response ok(const nlohmann::json& data);
Response okText(std::string dataJson);  // data already written as JSON text
Response okPieces(Pieces data);          // data written as it is read, sent chunked when it comes in pieces
nlohmann::json parseBody(const Request& request);  // also 422 for a NUL anywhere in it
// HEAD is routed as GET; the server leaves the body out.
const std::string& routingMethod(const Request& request);
void requireJsonBody(const Request& request);  // 415 unless the body is declared JSON
// Path parts against a pattern; "*" matches any one part.
bool matches(const std::vector<std::string>& parts, std::initializer_list<const char*> expected);

}  // namespace quillora::http::detail
