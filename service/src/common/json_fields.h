#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::fields {

using json = nlohmann::json;

// Readers for request bodies. Every mistake becomes a 422 ApiError whose text
// names the field, so the page can show it.
const json& requireObject(const json& body);
std::string requireString(const json& obj, std::string_view key);
// Absent -> nullopt; present but not text -> 422.
std::optional<std::string> optionalString(const json& obj, std::string_view key);
bool has(const json& obj, std::string_view key);
bool isNull(const json& obj, std::string_view key);
std::vector<std::string> stringList(const json& obj, std::string_view key);
// No stored text may hold a NUL character (PostgreSQL cannot store one):
// refuses a body with one anywhere, keys included, naming the top-level field.
void refuseNul(const json& body);

}  // namespace quillora::fields
