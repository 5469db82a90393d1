/*
 * Field readers for request bodies that throw a 422 ApiError naming the field, plus a NUL scan
 * over a whole body. refuseNul walks the top-level members itself so its message can name one, and
 * hands each value to holdsNul for the deeper search.
 */
#include "common/json_fields.h"

#include "common/error.h"
#include "common/text.h"

namespace quillora::fields {

const json& requireObject(const json& body) {
  if (!body.is_object()) throw invalid("The request body must be a JSON object");
  return body;
}

// Presence only: a key holding null still counts.
bool has(const json& obj, std::string_view key) { return obj.contains(key); }

bool isNull(const json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_null();
}

std::string requireString(const json& obj, std::string_view key) {
  auto it = obj.find(key);
  // A null value fails here too, the same as a missing key.
  if (it == obj.end() || !it->is_string()) throw invalid("Field '" + std::string(key) + "' must be text");
  return it->get<std::string>();
}

std::optional<std::string> optionalString(const json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  // Unlike absence, an explicit null is not text and is refused.
  if (!it->is_string()) throw invalid("Field '" + std::string(key) + "' must be text");
  return it->get<std::string>();
}

std::vector<std::string> stringList(const json& obj, std::string_view key) {
  auto it = obj.find(key);
  // Absent and null both read as an empty list.
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_array()) throw invalid("Field '" + std::string(key) + "' must be a list of texts");
  std::vector<std::string> out;
  for (const auto& v : *it) {
    if (!v.is_string()) throw invalid("Field '" + std::string(key) + "' must be a list of texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

namespace {

// Iterative: a body may nest half a megabyte deep.
bool holdsNul(const json& root) {
  // An explicit stack of pointers instead of recursion, so nesting depth costs heap, not call
  // stack; the pointers stay valid because nothing changes the document during the walk.
  std::vector<const json*> pending{&root};
  while (!pending.empty()) {
    const json& value = *pending.back();
    pending.pop_back();
    if (value.is_string() && text::hasNul(value.get_ref<const std::string&>())) return true;
    if (value.is_object()) {
      for (const auto& [key, item] : value.items()) {
        // Keys are searched too, not only string values.
        if (text::hasNul(key)) return true;
        pending.push_back(&item);
      }
    } else if (value.is_array()) {
      for (const auto& item : value) pending.push_back(&item);
    }
  }
  return false;
}

}  // namespace

void refuseNul(const json& body) {
  if (body.is_object()) {
    for (const auto& [key, item] : body.items()) {
      if (text::hasNul(key)) throw invalid("Field names cannot contain a NUL character");
      if (holdsNul(item)) throw invalid("Field '" + key + "' cannot contain a NUL character");
    }
  } else if (holdsNul(body)) {
    throw invalid("The request cannot contain a NUL character");
  }
}

}  // namespace quillora::fields
