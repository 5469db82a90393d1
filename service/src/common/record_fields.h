#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::records {

using json = nlohmann::json;

// Caps of a library record (a synced prompt or snippet, a team prompt): wide
// enough for any prompt the page can hold, narrow enough to keep one record
// from filling the database.
inline constexpr std::size_t kTextBytesMax = 1024 * 1024;  // content; description; the optional blocks together
inline constexpr std::size_t kLineCharsMax = 1000;         // titles, names, tags, categories
inline constexpr std::size_t kListMax = 200;               // tags, optional blocks
inline constexpr std::string_view kBlockFields[] = {"title", "content", "defaultEnabled"};  // an optional block's

// A size as people read it, for the library caps: "256 MiB", "512 KiB", "1000 bytes".
std::string sizeText(std::int64_t bytes);

// Every check throws a 422 ApiError whose text starts with `where` (such as
// "Prompt 'a1b2': ") and names the field. Texts may hold line breaks but never
// NUL, which PostgreSQL cannot store.
std::string text(const json& obj, std::string_view key, const std::string& where, bool isLine);
std::optional<std::string> nullableText(const json& obj, std::string_view key, const std::string& where, bool isLine);
json tags(const json& obj, const std::string& where);    // absent or null: []
json blocks(const json& obj, const std::string& where);  // {title, content, defaultEnabled?}; absent or null: []

}  // namespace quillora::records
