#include "common/json_fields.h"

#include "common/error.h"

namespace quillora::fields {

const json& requireObject(const json& body) {
    if (!body.is_object()) throw invalid("The request body must be a JSON object");
    return body;
}

bool has(const json& obj, std::string_view key) { return obj.contains(key); }

bool isNull(const json& obj, std::string_view key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_null();
}

std::string requireString(const json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) throw invalid("Field '" + std::string(key) + "' must be text");
    return it->get<std::string>();
}

std::optional<std::string> optionalString(const json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    if (!it->is_string()) throw invalid("Field '" + std::string(key) + "' must be text");
    return it->get<std::string>();
}

std::vector<std::string> stringList(const json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_array()) throw invalid("Field '" + std::string(key) + "' must be a list of texts");
    std::vector<std::string> out;
    for (const auto& v : *it) {
        if (!v.is_string()) throw invalid("Field '" + std::string(key) + "' must be a list of texts");
        out.push_back(v.get<std::string>());
    }
    return out;
}

}  // namespace quillora::fields
