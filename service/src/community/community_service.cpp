/*
 * Runs the community prompt board: it checks request bodies, writes prompts, votes and forks
 * through a storage pool, and answers paged listings. Listings sort on rank columns that are
 * frozen per epoch. refreshRanks moves the epoch forward at most once per configured interval
 * across all instances, and list calls it before reading, so the ranks it pages on are never older
 * than one interval. Each write path validates its input first, then calls countWrite for a
 * per-user, per-minute budget, and only then opens its transaction. Category names are cached for
 * ten seconds behind a mutex.
 */
#include "community/community_service.h"

#include <algorithm>
#include <tuple>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/error.h"
#include "common/json_fields.h"
#include "common/json_text.h"
#include "common/text.h"
#include "community/cursor.h"
#include "community/search_text.h"
#include "storage/rate_limits.h"

namespace quillora::community {
namespace {

using storage::Param;
using storage::Params;

// Returns the trimmed title, so the stored title never has leading or trailing blanks. Both length
// bounds count code points of the trimmed text, not bytes.
std::string checkTitle(const std::string& raw) {
  std::string t = text::trim(raw);
  if (text::utf8Length(t) < kTitleMin) throw invalid("Title must be at least 3 characters");
  if (text::utf8Length(t) > kTitleMax)
    throw invalid("Title must be at most " + std::to_string(kTitleMax) + " characters");
  if (text::hasControlChars(t)) throw invalid("Title must be a single line of text");
  return t;
}

// Content is kept as typed; the limits apply to the trimmed text.
std::string checkContent(const std::string& raw) {
  // The control-character test runs on the untrimmed text, because that text is what gets stored
  // and returned.
  if (text::hasControlCharsBesidesBreaks(raw)) throw invalid("Content cannot contain control characters");
  auto length = text::utf8Length(text::trim(raw));
  if (length < kContentMin) throw invalid("Content must be at least 10 characters");
  if (length > kContentMax) throw invalid("Content must be at most " + std::to_string(kContentMax) + " characters");
  return raw;
}

// Blank entries are dropped without error, and the count limit applies only after that. For
// example, ["  ai ", "", "ai"] becomes ["ai", "ai"]: duplicates are kept and count twice.
std::vector<std::string> checkTags(const std::vector<std::string>& raw) {
  std::vector<std::string> tags;
  for (const auto& t : raw) {
    std::string tag = text::trim(t);
    if (tag.empty()) continue;
    if (text::utf8Length(tag) > kTagMax || text::hasControlChars(tag))
      throw invalid("Each tag must be a short single-line text (at most " + std::to_string(kTagMax) + " characters)");
    tags.push_back(tag);
  }
  if (tags.size() > kTagsMax) throw invalid("A prompt can have at most " + std::to_string(kTagsMax) + " tags");
  return tags;
}

// An absent field, a null, or a value that is blank after trimming all give a null Param, which is
// stored as SQL NULL. Otherwise the trimmed name is returned.
Param checkCategory(const json& body) {
  if (!fields::has(body, "category") || fields::isNull(body, "category")) return nullptr;
  std::string c = text::trim(fields::requireString(body, "category"));
  if (c.empty()) return nullptr;
  if (text::utf8Length(c) > kCategoryMax || text::hasControlChars(c))
    throw invalid("Category must be a single line of at most " + std::to_string(kCategoryMax) + " characters");
  return c;
}

// An absent or null field gives an empty array. The block count is checked before any element is
// read. Block titles and contents are not trimmed and have no minimum length. Only title, content
// and a boolean defaultEnabled are copied into the result; any other keys are dropped.
json checkBlocks(const json& body) {
  json out = json::array();
  if (!fields::has(body, "optionalBlocks") || fields::isNull(body, "optionalBlocks")) return out;
  const auto& blocks = body["optionalBlocks"];
  if (!blocks.is_array()) throw invalid("Field 'optionalBlocks' must be a list");
  if (blocks.size() > kBlocksMax)
    throw invalid("A prompt can have at most " + std::to_string(kBlocksMax) + " optional blocks");
  for (const auto& b : blocks) {
    if (!b.is_object() || !b.contains("title") || !b["title"].is_string() || !b.contains("content") ||
        !b["content"].is_string())
      throw invalid("Each optional block needs a title and a content text");
    auto title = b["title"].get<std::string>();
    auto content = b["content"].get<std::string>();
    if (text::utf8Length(title) > kTitleMax || text::utf8Length(content) > kContentMax)
      throw invalid("An optional block is too long");
    if (text::hasControlCharsBesidesBreaks(title) || text::hasControlCharsBesidesBreaks(content))
      throw invalid("An optional block cannot contain control characters");
    json block{{"title", title}, {"content", content}};
    if (b.contains("defaultEnabled")) {
      if (!b["defaultEnabled"].is_boolean()) throw invalid("defaultEnabled must be true or false");
      block["defaultEnabled"] = b["defaultEnabled"];
    }
    out.push_back(block);
  }
  return out;
}

// Requires an object body whose "promptId" is in the isId form. A bad id is reported as invalid
// input, not as a missing prompt.
std::string bodyPromptId(const json& body) {
  fields::requireObject(body);
  std::string id = fields::requireString(body, "promptId");
  if (!text::isId(id)) throw invalid("Invalid prompt id");
  return id;
}

// The JSON integer -1, 0 or 1; an unsigned or fractional number, however it
// would convert, is refused.
std::int64_t voteValue(const json& body) {
  // With nlohmann::json, a parsed non-negative integer is stored as unsigned, so 0 and 1 go
  // through the first branch. A value such as 18446744073709551615 would read as -1 through int64,
  // but it fails the unsigned test first.
  auto it = body.find("value");
  const bool valid = it != body.end() && it->is_number_integer() &&
                     (it->is_number_unsigned() ? it->get<std::uint64_t>() <= 1
                                               : it->get<std::int64_t>() >= -1 && it->get<std::int64_t>() <= 1);
  if (!valid) throw invalid("Vote value must be 1, 0 or -1");
  return it->get<std::int64_t>();
}

// Stored text that is absent, cannot be parsed (the false argument turns off exceptions), or is
// not an array all give an empty array.
json parseList(const std::optional<std::string>& text) {
  if (!text) return json::array();
  json j = json::parse(*text, nullptr, false);
  return j.is_array() ? j : json::array();
}

json nullable(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// ,"score":…,"upvotes":…,"downvotes":…,"forks":…
void appendTotals(std::string& out, std::int64_t up, std::int64_t down, std::int64_t forks) {
  out += ',';
  jsontext::appendField(out, "score", up - down);
  out += ',';
  jsontext::appendField(out, "upvotes", up);
  out += ',';
  jsontext::appendField(out, "downvotes", down);
  out += ',';
  jsontext::appendField(out, "forks", forks);
}

// Locks the prompt row for the rest of the transaction (PostgreSQL) so totals
// are recomputed from committed votes; SQLite already holds the write lock.
bool lockActivePrompt(storage::Connection& c, const std::string& id) {
  // The UPDATE is a no-op that exists only to take the row lock. It returns false when no row has
  // this id or the row is not active, so a removed prompt reads as missing.
  return !c.query(
               "UPDATE community_prompts SET updated_at = updated_at WHERE id = $1 AND status = 'active' RETURNING id",
               {id})
              .empty();
}

// Top and trending order by ranks frozen per epoch, in two alternating column
// sets: a refresh writes the set of the new epoch and leaves the other one
// alone, so a reader that started one epoch earlier keeps paging on stable
// keys while votes keep arriving.
std::string sortColumn(const std::string& sort, std::int64_t epoch) {
  // Epoch parity picks the column set: epoch 7 gives "1", so top becomes p.rank_top_1. "new" sorts
  // on created_at whatever the epoch.
  const std::string set = epoch % 2 == 0 ? "0" : "1";
  if (sort == "top") return "p.rank_top_" + set;
  if (sort == "trending") return "p.rank_trending_" + set;
  return "p.created_at";
}

// A missing key and an empty value both come back as an empty string, so the callers treat them
// alike.
std::string get(const Query& q, const char* key) {
  auto it = q.find(key);
  return it == q.end() ? std::string() : it->second;
}

}  // namespace

// Leading and trailing blanks are already gone after trim, and the !flat.empty() test means a
// space is only ever put between two non-white runs. When the text is too long, kPreviewLength - 3
// code points plus "..." make a preview of exactly kPreviewLength code points.
std::string contentPreview(const std::string& content) {
  // One line of plain text of a fixed length; runs of white space become one
  // blank. Zero-width characters stay: they join emoji sequences.
  const std::string trimmed = text::trim(content);
  std::string flat;
  bool blank = false;
  for (std::size_t i = 0; i < trimmed.size();) {
    const std::size_t start = i;
    const char32_t cp = text::nextCodePoint(trimmed, i);
    if (text::isWhiteSpace(cp)) {
      blank = true;
      continue;
    }
    if (blank && !flat.empty()) flat += ' ';
    blank = false;
    flat.append(trimmed, start, i - start);
  }
  if (text::utf8Length(flat) <= kPreviewLength) return flat;
  return text::utf8Prefix(flat, kPreviewLength - 3) + "...";
}

CommunityService::CommunityService(const Settings& settings, storage::Pool& pool) : settings_(settings), pool_(pool) {}

// One budget, keyed "write:" plus the user id over a 60000 ms window, is shared by publish, vote,
// fork, update and remove. Every caller checks its input first, so a refused body never reaches
// this.
void CommunityService::countWrite(const std::string& userId) {
  auto c = pool_.acquire();
  if (!storage::allowHit(*c, "write:" + userId, settings_.writesPerUserPerMinute, 60 * 1000, nowMs()))
    throw tooManyRequests("You are doing that too often. Please wait a minute and try again.");
}

// Overload that borrows a pooled connection for callers that have none.
std::int64_t CommunityService::refreshRanks(bool force) {
  auto c = pool_.acquire();
  return refreshRanks(*c, force);
}

// Reads the state without a transaction first, so the common case of nothing due costs one SELECT.
// When a refresh is due, it reads again inside the transaction, because another instance may have
// refreshed in between. The UPDATE only matches while the epoch is still the one just read, so
// exactly one instance advances each epoch. An instance that loses returns the epoch it read.
std::int64_t CommunityService::refreshRanks(storage::Connection& c, bool force) {
  const auto now = nowMs();
  const auto due = [&](const storage::Row& state) {
    return force || now - state.integer("refreshed_at") >= std::int64_t{settings_.rankRefreshSeconds} * 1000;
  };
  auto state = c.query("SELECT epoch, refreshed_at FROM rank_state WHERE id = 1").at(0);
  if (!due(state)) return state.integer("epoch");
  c.begin(true);
  try {
    state = c.query("SELECT epoch, refreshed_at FROM rank_state WHERE id = 1").at(0);
    std::int64_t epoch = state.integer("epoch");
    auto won = due(state) ? c.query(
                                "UPDATE rank_state SET epoch = epoch + 1, refreshed_at = $1 "
                                "WHERE id = 1 AND epoch = $2 RETURNING epoch",
                                {now, epoch})
                          : storage::Rows{};
    // After losing, epoch still holds the value read inside the transaction, and the commit below
    // only ends the transaction.
    if (!won.empty()) {  // otherwise another instance did it
      epoch = won[0].integer("epoch");
      const std::string set = epoch % 2 == 0 ? "0" : "1";
      // Trending: the score weighed down by the square of its age in hours
      // (a creation time ahead of this clock counts as age zero).
      const std::string age = "(CASE WHEN created_at >= $1 THEN 0 ELSE ($1 - created_at) / 3600000 END)";
      // The + 2 keeps the divisor at 4 or more, so it is never zero. For example, 10 up, 2 down
      // and an age of 1 hour give 8000000 / 9. A negative score ranks below zero.
      const std::string trending = "((upvotes - downvotes) * 1000000) / ((" + age + " + 2) * (" + age + " + 2))";
      // Only active rows whose stored ranks in this set differ from the new values are written,
      // which keeps the write small. The other set keeps the previous epoch's keys.
      c.query("UPDATE community_prompts SET rank_top_" + set + " = upvotes - downvotes, rank_trending_" + set + " = " +
                  trending + " WHERE status = 'active' AND (rank_top_" + set +
                  " <> upvotes - downvotes OR rank_trending_" + set + " <> " + trending + ")",
              {now});
    }
    c.commit();
    return epoch;
  } catch (...) {
    c.rollback();
    throw;
  }
}

// Validates the query, ties any cursor to its sort and filters, picks the rank columns, and then
// runs one keyset query that fetches one row more than the page size.
Page CommunityService::list(const Query& query) {
  const std::string sort = get(query, "sort").empty() ? "top" : get(query, "sort");
  if (sort != "top" && sort != "new" && sort != "trending") throw invalid("Sort must be top, new or trending");
  int limit = kPageDefault;
  if (auto l = get(query, "limit"); !l.empty()) {
    // The six-digit cap keeps std::stoi from overflowing, and the digit test refuses signs and
    // spaces. For example, "0" clamps to 1 and "999999" clamps to kPageMax.
    if (l.size() > 6 || l.find_first_not_of("0123456789") != std::string::npos)
      throw invalid("limit must be a whole number");
    limit = std::clamp(std::stoi(l), 1, kPageMax);
  }
  const std::string q = text::trim(get(query, "q"));
  const std::string tag = text::trim(get(query, "tag"));
  const std::string category = get(query, "category");
  const std::string language = get(query, "language");
  // The 0x1f separator keeps the filter sets ("ab", "c") and ("a", "bc") apart. Because q and tag
  // are trimmed before hashing, "  x" and "x" share cursors. Only the first 16 hex characters are
  // kept.
  const std::string fingerprint =
      crypto::sha256Hex(q + '\x1f' + tag + '\x1f' + category + '\x1f' + language).substr(0, 16);

  std::optional<Cursor> cursor;
  if (auto raw = get(query, "cursor"); !raw.empty()) {
    // A cursor that cannot be decoded, or one made for another sort or other filters, is refused
    // with the same message.
    cursor = decodeCursor(raw);
    if (!cursor || cursor->sort != sort || cursor->filters != fingerprint)
      throw invalid("This list position is no longer valid. Please refresh.");
  }
  // The epoch picks the rank columns: the cursor's own while they still hold
  // its keys (its epoch or the one after), else the current ones.
  auto c = pool_.acquire();
  std::int64_t epoch = refreshRanks(*c);
  // Suppose the cursor has epoch 4. If the current epoch is 5, epoch 4 is kept, since refresh 5
  // wrote the other column set. If the current epoch is 6, the set for 4 has been rewritten, so
  // epoch 6 is used and the cursor key is compared against the newer ranks.
  if (cursor && (cursor->epoch == epoch || cursor->epoch + 1 == epoch)) epoch = cursor->epoch;
  const std::string column = sortColumn(sort, epoch);

  Params params;
  // The order of bind calls sets the placeholder numbers. With q and tag both given, they become
  // $1 and $2.
  auto bind = [&](Param p) {
    params.push_back(std::move(p));
    return "$" + std::to_string(params.size());
  };
  std::string sql =
      "SELECT p.id, p.title, u.display_name, p.content_preview, p.tags, p.upvotes, p.downvotes, p.forks, "
      "p.category, p.created_at, " +
      column + " AS sort_key FROM community_prompts p JOIN users u ON u.id = p.author_id WHERE p.status = 'active'";
  // Both sides folded by the service: the databases compare plain code points.
  if (!q.empty())
    sql += " AND p.search_text LIKE " + bind("%" + text::escapeLike(text::fold(q)) + "%") + " ESCAPE '\\'";
  if (!tag.empty()) {
    // The folded tag is wrapped in kKeySeparator on both sides, so it only matches where the
    // stored tag_keys hold that same separator around it.
    const std::string key = kKeySeparator + text::escapeLike(text::fold(tag)) + kKeySeparator;
    sql += " AND p.tag_keys LIKE " + bind("%" + key + "%") + " ESCAPE '\\'";
  }
  if (!category.empty()) sql += " AND p.category = " + bind(category);
  if (!language.empty()) sql += " AND p.language = " + bind(language);
  if (cursor) {
    // A row-value comparison: both databases turn it into one index range.
    std::string k = bind(cursor->key);
    sql += " AND (" + column + ", p.id) < (" + k + ", " + bind(cursor->id) + ")";
  }
  // Asking for limit + 1 rows shows whether a next page exists without a COUNT.
  sql += " ORDER BY " + column + " DESC, p.id DESC LIMIT " + bind(std::int64_t{limit + 1});

  storage::Rows rows = c->query(sql, params);
  Page page;
  // For example, with a limit of 20 and 21 rows returned, hasMore is true, the 21st row is
  // dropped, and the cursor is built from the 20th.
  page.hasMore = rows.size() > static_cast<std::size_t>(limit);
  if (page.hasMore) rows.erase(rows.begin() + limit, rows.end());
  // The busiest answer of the service: written straight to text. Tags are
  // stored as JSON text already.
  std::string& out = page.data;
  out.clear();
  out.reserve(rows.size() * 400 + 2);
  out += '[';
  for (const auto& r : rows) {
    // A comma goes in only once the text holds more than the opening bracket.
    if (out.size() > 1) out += ',';
    out += '{';
    jsontext::appendField(out, "id", r.text("id"));
    out += ',';
    jsontext::appendField(out, "title", r.text("title"));
    // A null display name leaves the field out instead of writing null.
    if (!r.isNull("display_name")) {
      out += ',';
      jsontext::appendField(out, "authorDisplayName", r.text("display_name"));
    }
    out += ',';
    jsontext::appendField(out, "contentPreview", r.text("content_preview"));
    out += ",\"tags\":";
    // Tags are copied in as they are, which depends on publish and update storing them as dumped
    // JSON arrays.
    out += r.isNull("tags") ? "[]" : r.text("tags");
    appendTotals(out, r.integer("upvotes"), r.integer("downvotes"), r.integer("forks"));
    out += ',';
    jsontext::appendNullableField(out, "category", r.optText("category"));
    out += ',';
    jsontext::appendField(out, "createdAt", r.integer("created_at"));
    out += '}';
  }
  out += ']';
  if (page.hasMore) {
    const auto& last = rows.back();
    // The cursor records the epoch actually used, plus the last row's key and id, so the next
    // request resumes strictly after that row.
    page.cursor = encodeCursor({sort, fingerprint, epoch, last.integer("sort_key"), last.text("id")});
  }
  return page;
}

// A malformed id is answered as not found, the same as a missing or removed prompt.
json CommunityService::details(const std::string& id) {
  if (!text::isId(id)) throw notFound("Prompt not found");
  auto c = pool_.acquire();
  auto rows = c->query(
      "SELECT p.id, p.title, p.content, p.tags, p.category, p.optional_blocks, p.upvotes, p.downvotes, p.forks, "
      "u.display_name, p.language, p.created_at FROM community_prompts p JOIN users u ON u.id = p.author_id "
      "WHERE p.id = $1 AND p.status = 'active'",
      {id});
  if (rows.empty()) throw notFound("Prompt not found");
  const auto& r = rows[0];
  // Stored tags and blocks are parsed back into JSON. Stored text that cannot be read comes back
  // as an empty list.
  json out{{"id", r.text("id")},
           {"title", r.text("title")},
           {"content", r.text("content")},
           {"tags", parseList(r.optText("tags"))},
           {"category", nullable(r.optText("category"))},
           {"optionalBlocks", parseList(r.optText("optional_blocks"))},
           {"score", r.integer("upvotes") - r.integer("downvotes")},
           {"upvotes", r.integer("upvotes")},
           {"downvotes", r.integer("downvotes")},
           {"forks", r.integer("forks")},
           {"language", nullable(r.optText("language"))},
           {"createdAt", r.integer("created_at")}};
  if (!r.isNull("display_name")) out["authorDisplayName"] = r.text("display_name");
  return out;
}

// Only the cache check and the store hold the mutex; the query runs outside it. After the cache
// expires, callers at the same time may each query, and the last one to finish sets the cache.
json CommunityService::categories() {
  constexpr std::int64_t kCacheMs = 10 * 1000;
  {
    std::lock_guard lock(categoriesMutex_);
    if (nowMs() < categoriesUntilMs_) return categories_;
  }
  auto c = pool_.acquire();
  // The categories in use, most used first; ties in one order on every
  // backend and locale: by folded name, then by code points.
  struct Entry {
    std::int64_t uses;
    std::string key, name;
  };
  std::vector<Entry> entries;
  for (const auto& r : c->query("SELECT category, COUNT(*) AS uses FROM community_prompts WHERE status = 'active' AND "
                                "category IS NOT NULL GROUP BY category"))
    entries.push_back({r.integer("uses"), text::fold(r.text("category")), r.text("category")});
  const auto shown = std::min<std::size_t>(entries.size(), 100);
  // The comparator sorts uses in descending order, then folded name, then the raw name in
  // ascending order. For example, (Art, 5), (art, 5) and (Code, 9) come out as Code, Art, art: the
  // two arts share a folded key, and "A" comes before "a" by code point.
  std::partial_sort(
      entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(shown), entries.end(),
      [](const Entry& a, const Entry& b) { return std::tie(b.uses, a.key, a.name) < std::tie(a.uses, b.key, b.name); });
  json out = json::array();
  for (std::size_t i = 0; i < shown; ++i) out.push_back(entries[i].name);
  std::lock_guard lock(categoriesMutex_);
  categories_ = out;
  // Expiry counts from the end of the query, not from the start of the call.
  categoriesUntilMs_ = nowMs() + kCacheMs;
  return out;
}

// Every field is checked before countWrite, so a refused body costs nothing. The language limit
// counts bytes, not code points. created_at and updated_at share the one timestamp through $10.
// search_text and tag_keys are derived here for the list filters.
json CommunityService::publish(const std::string& userId, const json& body) {
  fields::requireObject(body);
  std::string title = checkTitle(fields::requireString(body, "title"));
  std::string content = checkContent(fields::requireString(body, "content"));
  auto tags = checkTags(fields::stringList(body, "tags"));
  Param category = checkCategory(body);
  json blocks = checkBlocks(body);
  Param language = nullptr;
  if (auto l = fields::optionalString(body, "language")) {
    if (l->size() > 16 || text::hasControlChars(*l)) throw invalid("Invalid language");
    language = *l;
  }
  countWrite(userId);
  const std::string id = crypto::newId();
  const auto now = nowMs();
  auto c = pool_.acquire();
  c->query(
      "INSERT INTO community_prompts (id, author_id, title, content, content_preview, tags, category, "
      "optional_blocks, language, status, created_at, updated_at, search_text, tag_keys) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 'active', $10, $10, $11, $12)",
      {id, userId, title, content, contentPreview(content), json(tags).dump(), category, blocks.dump(), language, now,
       searchText(title, content, tags), tagKeys(tags)});
  return {{"id", id}};
}

// Locks the active prompt, applies the toggle, and then recounts both totals in the same
// transaction. For example, an existing +1 with a request of 1 deletes the vote and answers a
// currentVote of null, while an existing +1 with a request of -1 updates the vote to -1.
json CommunityService::vote(const std::string& userId, const json& body) {
  std::string promptId = bodyPromptId(body);
  const std::int64_t value = voteValue(body);
  countWrite(userId);
  return pool_.transact(true, [&](storage::Connection& c) {
    if (!lockActivePrompt(c, promptId)) throw notFound("Prompt not found");
    auto existing =
        c.query("SELECT value FROM community_votes WHERE user_id = $1 AND prompt_id = $2", {userId, promptId});
    json current = value;
    if (value == 0 || (!existing.empty() && existing[0].integer("value") == value)) {
      // 0, or the same arrow again, takes the vote back.
      c.query("DELETE FROM community_votes WHERE user_id = $1 AND prompt_id = $2", {userId, promptId});
      current = nullptr;
    } else if (existing.empty()) {
      c.query("INSERT INTO community_votes (user_id, prompt_id, value, created_at) VALUES ($1, $2, $3, $4)",
              {userId, promptId, value, nowMs()});
    } else {
      c.query("UPDATE community_votes SET value = $3, created_at = $4 WHERE user_id = $1 AND prompt_id = $2",
              {userId, promptId, value, nowMs()});
    }
    // The totals are recounted from the votes table rather than adjusted, so they match the
    // committed votes while the prompt row stays locked.
    auto totals = c.query(
        "UPDATE community_prompts SET "
        "upvotes = (SELECT COUNT(*) FROM community_votes WHERE prompt_id = $1 AND value = 1), "
        "downvotes = (SELECT COUNT(*) FROM community_votes WHERE prompt_id = $1 AND value = -1) "
        "WHERE id = $1 RETURNING upvotes, downvotes",
        {promptId});
    auto up = totals.at(0).integer("upvotes"), down = totals.at(0).integer("downvotes");
    return json{{"score", up - down}, {"upvotes", up}, {"downvotes", down}, {"currentVote", current}};
  });
}

// A repeat fork by the same user conflicts and inserts nothing; the current count is then read
// without being bumped.
json CommunityService::fork(const std::string& userId, const json& body) {
  std::string promptId = bodyPromptId(body);
  countWrite(userId);
  return pool_.transact(true, [&](storage::Connection& c) {
    if (!lockActivePrompt(c, promptId)) throw notFound("Prompt not found");
    // Counted once per user and prompt.
    auto inserted = c.query(
        "INSERT INTO community_forks (user_id, prompt_id, created_at) VALUES ($1, $2, $3) "
        "ON CONFLICT (user_id, prompt_id) DO NOTHING RETURNING prompt_id",
        {userId, promptId, nowMs()});
    auto rows =
        inserted.empty()
            ? c.query("SELECT forks FROM community_prompts WHERE id = $1", {promptId})
            : c.query("UPDATE community_prompts SET forks = forks + 1 WHERE id = $1 RETURNING forks", {promptId});
    return json{{"forks", rows.at(0).integer("forks")}};
  });
}

// Because the loop test is <=, a trailing comma and the empty string each give one empty segment,
// which is skipped; "" therefore answers {}. Duplicate ids are kept and count toward the 100.
// Prompts with no vote from this user are left out of the result.
json CommunityService::myVotes(const std::string& userId, const std::string& promptIds) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start <= promptIds.size()) {
    auto end = promptIds.find(',', start);
    if (end == std::string::npos) end = promptIds.size();
    std::string id = text::trim(std::string_view(promptIds).substr(start, end - start));
    if (!id.empty()) {
      if (!text::isId(id)) throw invalid("Invalid prompt id");
      ids.push_back(id);
    }
    start = end + 1;
  }
  if (ids.size() > 100) throw invalid("Ask for at most 100 prompts at a time");
  json out = json::object();
  if (ids.empty()) return out;
  Params params{userId};
  std::string in;
  for (const auto& id : ids) {
    params.push_back(id);
    in += (in.empty() ? "$" : ", $") + std::to_string(params.size());
  }
  auto c = pool_.acquire();
  for (const auto& r : c->query(
           "SELECT prompt_id, value FROM community_votes WHERE user_id = $1 AND prompt_id IN (" + in + ")", params))
    out[r.text("prompt_id")] = r.integer("value");
  return out;
}

// Pages on (created_at, id) in descending order and includes removed prompts. The loop stops at
// the first page shorter than kPage, so a total that is an exact multiple of 500 costs one more,
// empty query.
std::string CommunityService::myPrompts(const std::string& userId) {
  // Every prompt of the author, read a page at a time so no one result set
  // holds them all, and written as JSON text as it is read.
  constexpr std::int64_t kPage = 500;
  auto c = pool_.acquire();
  std::string out = "[";
  std::optional<std::pair<std::int64_t, std::string>> after;
  for (;;) {
    Params params{userId, kPage};
    std::string sql =
        "SELECT id, title, content, tags, category, status, upvotes, downvotes, forks, optional_blocks, created_at "
        "FROM community_prompts WHERE author_id = $1";
    if (after) {
      // $2 stays the page size, so the resume point takes $3 and $4.
      sql += " AND (created_at, id) < ($3, $4)";
      params.push_back(after->first);
      params.push_back(after->second);
    }
    sql += " ORDER BY created_at DESC, id DESC LIMIT $2";
    auto rows = c->query(sql, params);
    for (const auto& r : rows) {
      if (out.size() > 1) out += ',';
      out += '{';
      jsontext::appendField(out, "id", r.text("id"));
      out += ',';
      jsontext::appendField(out, "title", r.text("title"));
      out += ',';
      jsontext::appendField(out, "content", r.text("content"));
      out += ",\"tags\":";
      out += r.isNull("tags") ? "[]" : r.text("tags");
      out += ',';
      jsontext::appendNullableField(out, "category", r.optText("category"));
      out += ',';
      jsontext::appendField(out, "status", r.text("status"));
      appendTotals(out, r.integer("upvotes"), r.integer("downvotes"), r.integer("forks"));
      out += ",\"optionalBlocks\":";
      out += r.isNull("optional_blocks") ? "[]" : r.text("optional_blocks");
      out += ',';
      jsontext::appendField(out, "createdAt", r.integer("created_at"));
      out += '}';
    }
    if (static_cast<std::int64_t>(rows.size()) < kPage) break;
    after.emplace(rows.back().integer("created_at"), rows.back().text("id"));
  }
  out += ']';
  return out;
}

// Fields that are absent stay as they are. A category that is present but null or blank sets it to
// NULL. A "tags" field that is present must be an array.
json CommunityService::update(const std::string& userId, const std::string& id, const json& body) {
  if (!text::isId(id)) throw notFound("Prompt not found");
  fields::requireObject(body);
  // Check every field before touching anything.
  std::optional<std::string> title, content;
  std::optional<std::vector<std::string>> tags;
  std::optional<Param> category;
  if (auto t = fields::optionalString(body, "title")) title = checkTitle(*t);
  if (auto t = fields::optionalString(body, "content")) content = checkContent(*t);
  if (fields::has(body, "tags")) {
    if (!body["tags"].is_array()) throw invalid("Field 'tags' must be a list of texts");
    tags = checkTags(fields::stringList(body, "tags"));
  }
  if (fields::has(body, "category")) category = checkCategory(body);
  countWrite(userId);

  return pool_.transact(true, [&](storage::Connection& c) {
    auto rows = c.query("SELECT author_id, status, content, title, tags FROM community_prompts WHERE id = $1", {id});
    if (rows.empty()) throw notFound("Prompt not found");
    if (rows[0].text("author_id") != userId) throw forbidden("You can only edit your own prompts");
    // A removed prompt cannot be edited, even by its author.
    if (rows[0].text("status") == "removed") throw conflict("This prompt has been removed");
    // Content counts as changed only when it differs from the stored text, so sending the same
    // text again keeps the votes.
    const bool contentChanged = content && *content != rows[0].text("content");
    Params params{id, nowMs()};
    std::string sets = "updated_at = $2";
    // Placeholders continue from $3, because $1 is the id and $2 the timestamp.
    auto set = [&](const char* column, Param value) {
      params.push_back(std::move(value));
      sets += std::string(", ") + column + " = $" + std::to_string(params.size());
    };
    if (title) set("title", *title);
    if (contentChanged) {
      set("content", *content);
      set("content_preview", contentPreview(*content));
      // The counters are zeroed in the same UPDATE, and the votes are deleted right after it, in
      // the same transaction.
      sets += ", upvotes = 0, downvotes = 0";
    }
    if (tags) set("tags", json(*tags).dump());
    if (category) set("category", *category);
    // Search text and tag keys are rebuilt from the new values plus the stored ones. Stored tags
    // that are not strings are skipped.
    if (title || contentChanged || tags) {
      std::vector<std::string> storedTags;
      for (const auto& t : parseList(rows[0].optText("tags")))
        if (t.is_string()) storedTags.push_back(t.get<std::string>());
      const auto& newTags = tags ? *tags : storedTags;
      set("search_text",
          searchText(title ? *title : rows[0].text("title"), content ? *content : rows[0].text("content"), newTags));
      set("tag_keys", tagKeys(newTags));
    }
    c.query("UPDATE community_prompts SET " + sets + " WHERE id = $1", params);
    // Votes were cast on the old text: a new text starts from zero.
    if (contentChanged) c.query("DELETE FROM community_votes WHERE prompt_id = $1", {id});
    return json{{"votesReset", contentChanged}};
  });
}

// Soft delete with no status check, so removing an already removed prompt succeeds again. Its
// votes and forks stay in place.
json CommunityService::remove(const std::string& userId, const std::string& id) {
  if (!text::isId(id)) throw notFound("Prompt not found");
  countWrite(userId);
  return pool_.transact(true, [&](storage::Connection& c) {
    auto rows = c.query("SELECT author_id FROM community_prompts WHERE id = $1", {id});
    if (rows.empty()) throw notFound("Prompt not found");
    if (rows[0].text("author_id") != userId) throw forbidden("You can only delete your own prompts");
    // Kept as "removed": it leaves the list but stays in the author's own list.
    c.query("UPDATE community_prompts SET status = 'removed', updated_at = $2 WHERE id = $1", {id, nowMs()});
    return json{{"id", id}, {"status", "removed"}};
  });
}

}  // namespace quillora::community
