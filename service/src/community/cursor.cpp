/*
 * Turns a keyset position into an opaque base64url token holding a compact JSON object, and turns
 * a token sent back into a position only when its size, encoding, JSON shape, field types and id
 * all check out; anything else yields no cursor.
 */
#include "community/cursor.h"

#include <nlohmann/json.hpp>

#include "common/crypto.h"
#include "common/text.h"

namespace quillora::community {

using json = nlohmann::json;

std::string encodeCursor(const Cursor& c) {
  json j{{"s", c.sort}, {"f", c.filters}, {"e", c.epoch}, {"k", c.key}, {"i", c.id}};
  return crypto::base64UrlEncode(j.dump());
}

std::optional<Cursor> decodeCursor(const std::string& text) {
  // Tokens over 512 characters are refused before any decoding work is done.
  if (text.empty() || text.size() > 512) return std::nullopt;
  auto raw = crypto::base64UrlDecode(text);
  if (!raw) return std::nullopt;
  json j = json::parse(*raw, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto str = [&](const char* k) { return j.contains(k) && j[k].is_string(); };
  auto num = [&](const char* k) { return j.contains(k) && j[k].is_number_integer(); };
  if (!str("s") || !str("f") || !str("i") || !num("e") || !num("k")) return std::nullopt;
  Cursor c{j["s"].get<std::string>(), j["f"].get<std::string>(), j["e"].get<std::int64_t>(), j["k"].get<std::int64_t>(),
           j["i"].get<std::string>()};
  if (!text::isId(c.id)) return std::nullopt;
  return c;
}

}  // namespace quillora::community
