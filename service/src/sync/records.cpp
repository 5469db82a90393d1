/*
 * Checks prompt and snippet records as the page sends them and turns them into PromptRecord and
 * SnippetRecord values. Each error names the record through recordName and then the field. The
 * small readers treat a missing or null field as its default, or refuse it when it is required,
 * and refuse a value of the wrong type. storedBytes gives what a record costs against its
 * library's byte cap.
 */
#include "sync/records.h"

#include "common/error.h"
#include "common/iso_time.h"
#include "common/record_fields.h"
#include "common/text.h"

namespace quillora::sync {
namespace {

// counter refuses anything above this, so a usage count always reads back as the same number on
// the page.
constexpr std::int64_t kLargestCount = 9007199254740991;  // what the page's numbers hold exactly

// Refuses an id that is missing, not text, empty, longer than kIdCharsMax characters or holding
// control characters; length is counted in UTF-8 characters, not bytes.
std::string localId(const json& value, const std::string& where) {
  auto it = value.find("localId");
  if (it == value.end() || !it->is_string()) throw invalid(where + "localId must be text");
  const std::string& id = it->get_ref<const std::string&>();
  if (id.empty()) throw invalid(where + "localId is empty");
  if (text::utf8Length(id) > kIdCharsMax || text::hasControlChars(id))
    throw invalid(where + "localId must be one line of at most " + std::to_string(kIdCharsMax) + " characters");
  return id;
}

// Missing or null reads as false; any other non-boolean, such as 0 or "true", is refused.
bool flag(const json& obj, const char* key, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw invalid(where + key + " must be true or false");
  return it->get<bool>();
}

// Missing or null reads as 0; negatives and any JSON float, even 3.0, are refused.
std::int64_t counter(const json& obj, const char* key, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return 0;
  if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > kLargestCount)
    throw invalid(where + key + " must be a whole number of 0 or more");
  return it->get<std::int64_t>();
}

}  // namespace

// An empty localId falls back to the place, which is 1-based: index 2 gives "Prompt 3: ". Long ids
// are cut to kIdCharsMax characters.
std::string recordName(const json& value, std::size_t index, const std::string& kind) {
  if (value.is_object()) {
    auto it = value.find("localId");
    if (it != value.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return kind + " '" + text::utf8Prefix(it->get<std::string>(), kIdCharsMax) + "': ";
  }
  return kind + " " + std::to_string(index + 1) + ": ";
}

// String sizes, so bytes; tags and blocks count as their compact JSON text and a null category as
// 0; flags, counts and times cost nothing.
std::int64_t storedBytes(const PromptRecord& r) {
  return static_cast<std::int64_t>(r.localId.size() + r.title.size() + r.content.size() + r.tags.size() +
                                   (r.category ? r.category->size() : 0) + r.blocks.size());
}

std::int64_t storedBytes(const SnippetRecord& r) {
  return static_cast<std::int64_t>(r.localId.size() + r.name.size() + r.content.size() +
                                   (r.description ? r.description->size() : 0) + (r.category ? r.category->size() : 0));
}

// Any value that is not text, and any text isotime::parse rejects, is refused; the result is epoch
// milliseconds.
std::optional<std::int64_t> readTime(const json& obj, const char* key, const std::string& where, bool required) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    if (required) throw invalid(where + key + " is missing");
    return std::nullopt;
  }
  std::optional<std::int64_t> ms;
  if (it->is_string()) ms = isotime::parse(it->get_ref<const std::string&>());
  if (!ms) throw invalid(where + key + " must be a time written YYYY-MM-DDTHH:MM:SS.sssZ");
  return ms;
}

PromptRecord readPrompt(const json& value, std::size_t index, const std::string& kind) {
  // The name is built before the object check, so a value that is not an object is named by its
  // place.
  const std::string where = recordName(value, index, kind);
  if (!value.is_object()) throw invalid(where + "must be an object");
  PromptRecord r;
  r.localId = localId(value, where);
  r.title = records::text(value, "title", where, true);
  r.content = records::text(value, "content", where, false);
  r.tags = records::tags(value, where).dump();
  r.category = records::nullableText(value, "category", where, true);
  r.blocks = records::blocks(value, where).dump();
  r.pinned = flag(value, "isPinned", where);
  r.usageCount = counter(value, "usageCount", where);
  r.lastUsedAt = readTime(value, "lastUsedAt", where, false);
  // The dereference holds because a required readTime either returns a value or throws.
  r.createdAt = *readTime(value, "createdAt", where, true);
  r.updatedAt = *readTime(value, "updatedAt", where, true);
  r.deletedAt = readTime(value, "deletedAt", where, false);
  return r;
}

SnippetRecord readSnippet(const json& value, std::size_t index) {
  const std::string where = recordName(value, index, "Snippet");
  if (!value.is_object()) throw invalid(where + "must be an object");
  SnippetRecord r;
  r.localId = localId(value, where);
  r.name = records::text(value, "name", where, true);
  r.content = records::text(value, "content", where, false);
  r.description = records::nullableText(value, "description", where, false);
  r.category = records::nullableText(value, "category", where, true);
  r.pinned = flag(value, "isPinned", where);
  r.usageCount = counter(value, "usageCount", where);
  r.createdAt = *readTime(value, "createdAt", where, true);
  r.updatedAt = *readTime(value, "updatedAt", where, true);
  r.deletedAt = readTime(value, "deletedAt", where, false);
  return r;
}

// A missing field that is not required gives empty text; empty text is also accepted when present,
// so callers that need a value refuse it themselves.
std::string readDeviceText(const json& body, const char* key, bool required) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) {
    if (required) throw invalid(std::string("Field '") + key + "' must be text");
    return "";
  }
  if (!it->is_string()) throw invalid(std::string("Field '") + key + "' must be text");
  const std::string& v = it->get_ref<const std::string&>();
  if (text::utf8Length(v) > kIdCharsMax || text::hasControlChars(v))
    throw invalid(std::string("Field '") + key + "' must be one line of at most " + std::to_string(kIdCharsMax) +
                  " characters");
  return v;
}

}  // namespace quillora::sync
