/*
 * Validates library record fields read from JSON, throwing a 422 ApiError whose text starts with
 * the caller's where prefix. Every string passes through checked, which refuses NUL, caps a line
 * by code points and caps a longer text by bytes; lists pass through list, which caps their length
 * before any entry is read. blocks rebuilds each block from its known keys, so other keys in the
 * input are dropped.
 */
#include "common/record_fields.h"

#include "common/error.h"
#include "common/text.h"

namespace quillora::records {
namespace {

std::string checked(std::string value, std::string_view key, const std::string& where, bool isLine) {
  if (text::hasNul(value)) throw invalid(where + std::string(key) + " cannot contain NUL characters");
  // Lines count UTF-8 code points, so 1000 three-byte characters pass at 3000 bytes; texts count
  // bytes.
  if (isLine && text::utf8Length(value) > kLineCharsMax)
    throw invalid(where + std::string(key) + " is over " + std::to_string(kLineCharsMax) + " characters");
  if (!isLine && value.size() > kTextBytesMax) throw invalid(where + std::string(key) + " is over 1 MiB");
  return value;
}

const json* list(const json& obj, std::string_view key, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  // Absent and null both give nullptr, which callers treat as an empty list.
  if (!it->is_array()) throw invalid(where + std::string(key) + " must be a list");
  if (it->size() > kListMax)
    throw invalid(where + std::string(key) + " has more than " + std::to_string(kListMax) + " entries");
  return &*it;
}

}  // namespace

std::string sizeText(std::int64_t bytes) {
  // Worked: 1048576 gives "1 MiB", 524288 gives "512 KiB", and 1000 and 0 give "1000 bytes" and "0
  // bytes".
  if (bytes > 0 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes > 0 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string text(const json& obj, std::string_view key, const std::string& where, bool isLine) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) throw invalid(where + std::string(key) + " must be text");
  return checked(it->get<std::string>(), key, where, isLine);
}

std::optional<std::string> nullableText(const json& obj, std::string_view key, const std::string& where, bool isLine) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw invalid(where + std::string(key) + " must be text or null");
  return checked(it->get<std::string>(), key, where, isLine);
}

json tags(const json& obj, const std::string& where) {
  json out = json::array();
  if (const json* items = list(obj, "tags", where)) {
    for (const auto& t : *items) {
      if (!t.is_string()) throw invalid(where + "tags must be a list of texts");
      // Each tag is held to the line cap and reported as "a tag".
      out.push_back(checked(t.get<std::string>(), "a tag", where, true));
    }
  }
  return out;
}

json blocks(const json& obj, const std::string& where) {
  json out = json::array();
  const json* items = list(obj, "optionalBlocks", where);
  if (!items) return out;
  std::size_t bytes = 0;
  for (const auto& b : *items) {
    if (!b.is_object() || !b.contains("title") || !b["title"].is_string() || !b.contains("content") ||
        !b["content"].is_string())
      throw invalid(where + "each optional block needs a title and a content text");
    json block{{"title", checked(b["title"].get<std::string>(), "an optional block's title", where, true)},
               {"content", checked(b["content"].get<std::string>(), "an optional block's content", where, false)}};
    // A null defaultEnabled is left out, the same as an absent one.
    if (b.contains("defaultEnabled") && !b["defaultEnabled"].is_null()) {
      if (!b["defaultEnabled"].is_boolean())
        throw invalid(where + "an optional block's defaultEnabled must be true or false");
      block["defaultEnabled"] = b["defaultEnabled"];
    }
    // The byte sum runs across all blocks, so each content can pass on its own and the list still
    // fails once titles and contents together go over 1 MiB.
    bytes +=
        block["title"].get_ref<const std::string&>().size() + block["content"].get_ref<const std::string&>().size();
    if (bytes > kTextBytesMax) throw invalid(where + "optionalBlocks are over 1 MiB together");
    out.push_back(std::move(block));
  }
  return out;
}

}  // namespace quillora::records
