#pragma once
#include <nlohmann/json.hpp>

#include <string>

#include "http/api.h"

// Pieces the routing files share.
namespace quillora::http::detail {

Response ok(const nlohmann::json& data);
Response okText(std::string dataJson);             // data already written as JSON text
Response okPieces(Pieces data);                    // data written as it is read, sent chunked when it comes in pieces
nlohmann::json parseBody(const Request& request);  // also 422 for a NUL anywhere in it
void requireJsonBody(const Request& request);      // 415 unless the body is declared JSON

}  // namespace quillora::http::detail
