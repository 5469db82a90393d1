#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::sync {

using json = nlohmann::json;

inline constexpr std::size_t kRecordsMax = 50000;  // of each kind in one push
inline constexpr std::size_t kIdCharsMax = 100;    // deviceId, localId

// A prompt or snippet as the page sends it, checked. Times are epoch ms,
// kept exactly as sent.
struct PromptRecord {
  std::string localId, title, content;
  std::string tags, blocks;  // compact JSON text
  std::optional<std::string> category;
  bool pinned = false;
  std::int64_t usageCount = 0;
  std::optional<std::int64_t> lastUsedAt, deletedAt;
  std::int64_t createdAt = 0, updatedAt = 0;
};

struct SnippetRecord {
  std::string localId, name, content;
  std::optional<std::string> description, category;
  bool pinned = false;
  std::int64_t usageCount = 0;
  std::optional<std::int64_t> deletedAt;
  std::int64_t createdAt = 0, updatedAt = 0;
};

// The fields read from each record; a body keeps no others as it is read.
inline constexpr std::string_view kPromptFields[] = {"localId",    "title",          "content",   "tags",
                                                     "category",   "optionalBlocks", "isPinned",  "usageCount",
                                                     "lastUsedAt", "createdAt",      "updatedAt", "deletedAt"};
inline constexpr std::string_view kSnippetFields[] = {"localId",   "name",     "content",    "description",
                                                      "category",  "isPinned", "usageCount", "createdAt",
                                                      "updatedAt", "deletedAt"};

// How a record is named in an error: "Prompt 'a1b2': ", or by its place when
// it has no localId (yet): "Prompt 3: ".
std::string recordName(const json& value, std::size_t index, const std::string& kind);

// What a stored record costs against its library's cap: the bytes of its stored texts.
std::int64_t storedBytes(const PromptRecord& r);
std::int64_t storedBytes(const SnippetRecord& r);

// 422 naming the record (its localId, else its place) and the field.
PromptRecord readPrompt(const json& value, std::size_t index, const std::string& kind = "Prompt");
SnippetRecord readSnippet(const json& value, std::size_t index);

// The device fields of a push or pull.
std::string readDeviceText(const json& body, const char* key, bool required);
std::optional<std::int64_t> readTime(const json& obj, const char* key, const std::string& where, bool required);

}  // namespace quillora::sync
