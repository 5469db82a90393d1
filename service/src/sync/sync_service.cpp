/*
 * Serves a user's sync library: pushes that store prompts and snippets, pulls that stream the live
 * library back in pieces, resolutions of a conflict over one prompt, and device and status
 * summaries. A push reads the body record by record through readBody and checks every record
 * before anything is stored, keeping only the latest copy of each localId. Then, in one
 * transaction under a per-user lock, it drops records not newer than their stored copies, refuses
 * growth past the byte cap, and upserts the rest in batches. A pull keeps a PullCursor between
 * pieces and pages each list by (created_at, local_id).
 */
#include "sync/sync_service.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/error.h"
#include "common/iso_time.h"
#include "common/json_fields.h"
#include "common/json_text.h"
#include "common/record_fields.h"
#include "common/text.h"
#include "storage/rate_limits.h"
#include "sync/push_reader.h"
#include "sync/records.h"
#include "textkit/json_string.hpp"

namespace quillora::sync {
namespace {

using storage::Param;
using storage::Params;

// Rows per INSERT: powers of two, so each connection prepares a handful of statement texts.
constexpr std::size_t kBatchMax = 64;

// Absent values bind as SQL NULL.
Param optional(const std::optional<std::string>& v) { return v ? Param(*v) : Param(nullptr); }
Param optional(const std::optional<std::int64_t>& v) { return v ? Param(*v) : Param(nullptr); }

// The lists themselves were read record by record; what is left tells whether they were lists.
void recordList(const json& body, const char* key, bool required) {
  auto it = body.find(key);
  if ((it == body.end() || it->is_null()) && !required) return;
  if (it == body.end() || !it->is_array()) throw invalid(std::string("Field '") + key + "' must be a list");
}

std::string deviceId(const json& body) {
  std::string id = readDeviceText(body, "deviceId", true);
  if (id.empty()) throw invalid("Field 'deviceId' is empty");
  return id;
}

// One push may name a record twice: the later of the two is the one offered.
template <class Record>
std::vector<Record> latestOfEach(std::vector<Record> records) {
  // Maps each localId to its index in out; the first sighting fixes the position, so out keeps
  // first-seen order.
  std::unordered_map<std::string, std::size_t> at;
  std::vector<Record> out;
  for (auto& r : records) {
    // A later copy replaces the kept one only when strictly newer, and on an equal updatedAt the
    // earlier copy stays: A(5), B, A(9) gives A(9), B.
    auto [it, fresh] = at.try_emplace(r.localId, out.size());
    if (fresh) out.push_back(std::move(r));
    else if (r.updatedAt > out[it->second].updatedAt) out[it->second] = std::move(r);
  }
  return out;
}

// perRow must equal the count of values addRow pushes, 14 for prompts and 12 for snippets, and
// those values must follow the order of columns.
struct Table {
  const char* name;
  const char* columns;  // after user_id, device_id, stored_at
  std::size_t perRow;   // parameters per record
  // id, local_id and user_id are not in the SET list, so a row keeps the id it got when first
  // inserted; updated_at is added by upsertSql.
  const char* updates;  // SET list on conflict
};

const Table kPrompts{"sync_prompts",
                     "local_id, id, title, content, tags, category, optional_blocks, is_pinned, usage_count, "
                     "last_used_at, created_at, updated_at, deleted_at, bytes",
                     14,
                     "title = excluded.title, content = excluded.content, tags = excluded.tags, "
                     "category = excluded.category, optional_blocks = excluded.optional_blocks, "
                     "is_pinned = excluded.is_pinned, usage_count = excluded.usage_count, "
                     "last_used_at = excluded.last_used_at, created_at = excluded.created_at, "
                     "deleted_at = excluded.deleted_at, bytes = excluded.bytes, device_id = excluded.device_id, "
                     "stored_at = excluded.stored_at"};
const Table kSnippets{"sync_snippets",
                      "local_id, id, name, content, description, category, is_pinned, usage_count, created_at, "
                      "updated_at, deleted_at, bytes",
                      12,
                      "name = excluded.name, content = excluded.content, description = excluded.description, "
                      "category = excluded.category, is_pinned = excluded.is_pinned, "
                      "usage_count = excluded.usage_count, created_at = excluded.created_at, "
                      "deleted_at = excluded.deleted_at, bytes = excluded.bytes, device_id = excluded.device_id, "
                      "stored_at = excluded.stored_at"};

// A fresh id is made for every row, but it is kept only when the row is inserted.
void addRow(Params& p, const PromptRecord& r) {
  for (Param v :
       {Param(r.localId), Param(crypto::newId()), Param(r.title), Param(r.content), Param(r.tags), optional(r.category),
        Param(r.blocks), Param(std::int64_t{r.pinned}), Param(r.usageCount), optional(r.lastUsedAt), Param(r.createdAt),
        Param(r.updatedAt), optional(r.deletedAt), Param(storedBytes(r))})
    p.push_back(std::move(v));
}

void addRow(Params& p, const SnippetRecord& r) {
  for (Param v : {Param(r.localId), Param(crypto::newId()), Param(r.name), Param(r.content), optional(r.description),
                  optional(r.category), Param(std::int64_t{r.pinned}), Param(r.usageCount), Param(r.createdAt),
                  Param(r.updatedAt), optional(r.deletedAt), Param(storedBytes(r))})
    p.push_back(std::move(v));
}

// `updatedAt` the new stored value: the record's own in a push; a conflict
// resolution passes an expression that keeps it ahead of the stored one.
std::string upsertSql(const Table& t, std::size_t rows, const std::string& updatedAt, const std::string& condition) {
  std::string sql =
      std::string("INSERT INTO ") + t.name + " (user_id, device_id, stored_at, " + t.columns + ") VALUES ";
  // Record parameters start at $4 because $1 to $3 are the user, device and time shared by every
  // row: for snippets in 2 rows, row one uses $4 to $15 and row two $16 to $27.
  std::size_t n = 4;
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ", ($1, $2, $3" : "($1, $2, $3";
    for (std::size_t c = 0; c < t.perRow; ++c) sql += ", $" + std::to_string(n++);
    sql += ')';
  }
  // With a WHERE condition, a conflicting row that fails it is neither updated nor returned, so
  // RETURNING yields only the rows actually written.
  sql += std::string(" ON CONFLICT (user_id, local_id) DO UPDATE SET ") + t.updates + ", updated_at = " + updatedAt +
         condition + " RETURNING local_id, updated_at";
  return sql;
}

// The user's stored copies by localId, tombstones included.
struct Stored {
  std::int64_t updatedAt;
  std::int64_t bytes;
};
using StoredCopies = std::unordered_map<std::string, Stored>;

// Tombstones are read too, because they count toward the library's bytes and toward the newer-than
// check.
StoredCopies storedCopies(storage::Connection& c, const Table& t, const std::string& userId) {
  StoredCopies out;
  for (const auto& row :
       c.query(std::string("SELECT local_id, updated_at, bytes FROM ") + t.name + " WHERE user_id = $1", {userId}))
    out.emplace(row.text("local_id"), Stored{row.integer("updated_at"), row.integer("bytes")});
  return out;
}

std::int64_t totalBytes(const StoredCopies& copies) {
  std::int64_t total = 0;
  for (const auto& [_, copy] : copies) total += copy.bytes;
  return total;
}

// Drops the records not newer than their stored copies (stored times only
// grow, so what is older now stays older); answers by how many bytes storing
// the rest grows the library.
template <class Record>
std::int64_t keepNewer(std::vector<Record>& records, const StoredCopies& stored) {
  // Growth can be negative: a stored copy of 300 bytes replaced by one of 120 adds -180.
  std::int64_t growth = 0;
  std::erase_if(records, [&](const Record& r) {
    auto it = stored.find(r.localId);
    // Equal times count as not newer, so pushing the same record again changes nothing.
    if (it != stored.end() && it->second.updatedAt >= r.updatedAt) return true;
    growth += storedBytes(r) - (it == stored.end() ? 0 : it->second.bytes);
    return false;
  });
  return growth;
}

// Stores records newer than the stored copy. The condition sits in the one
// upsert statement as well; rows go in localId order so concurrent pushes
// lock them in the same order.
template <class Record>
std::int64_t store(storage::Connection& c, const Table& t, const std::string& userId, const std::string& device,
                   std::int64_t now, std::vector<Record> records) {
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.localId < b.localId; });
  std::int64_t applied = 0;
  std::size_t done = 0;
  while (done < records.size()) {
    // Each batch is the largest power of two up to kBatchMax that fits what is left: 100 records
    // go as 64, then 32, then 4.
    std::size_t rows = kBatchMax;
    while (rows > records.size() - done) rows /= 2;
    Params params{userId, device, now};
    for (std::size_t i = done; i < done + rows; ++i) addRow(params, records[i]);
    // Counts the rows the statement returned, leaving out those its condition skipped.
    applied += static_cast<std::int64_t>(
        c.query(upsertSql(t, rows, "excluded.updated_at",
                          std::string(" WHERE ") + t.name + ".updated_at < excluded.updated_at"),
                params)
            .size());
    done += rows;
  }
  return applied;
}

void appendTime(std::string& out, const std::string& key, const storage::Row& r, std::string_view column) {
  out += ",\"" + key + "\":";
  // Null times are written as JSON null, others as ISO text.
  if (r.isNull(column)) out += "null";
  else textkit::append_json_string(out, isotime::format(r.integer(column)));
}

void appendPrompt(std::string& out, const storage::Row& r) {
  out += '{';
  jsontext::appendField(out, "id", r.text("id"));
  out += ',';
  jsontext::appendField(out, "localId", r.text("local_id"));
  out += ',';
  jsontext::appendField(out, "title", r.text("title"));
  out += ',';
  jsontext::appendField(out, "content", r.text("content"));
  // readPrompt stored this as compact JSON text, so it is written as it is, unquoted.
  out += ",\"tags\":" + r.text("tags");
  out += ',';
  jsontext::appendNullableField(out, "category", r.optText("category"));
  out += ",\"optionalBlocks\":" + r.text("optional_blocks");
  out += r.integer("is_pinned") ? ",\"isPinned\":true," : ",\"isPinned\":false,";
  jsontext::appendField(out, "usageCount", r.integer("usage_count"));
  appendTime(out, "lastUsedAt", r, "last_used_at");
  appendTime(out, "createdAt", r, "created_at");
  appendTime(out, "updatedAt", r, "updated_at");
  // Only live rows are paged, so deletedAt is always null.
  out += ",\"deletedAt\":null}";
}

void appendSnippet(std::string& out, const storage::Row& r) {
  out += '{';
  jsontext::appendField(out, "id", r.text("id"));
  out += ',';
  jsontext::appendField(out, "localId", r.text("local_id"));
  out += ',';
  jsontext::appendField(out, "name", r.text("name"));
  out += ',';
  jsontext::appendField(out, "content", r.text("content"));
  out += ',';
  jsontext::appendNullableField(out, "description", r.optText("description"));
  out += ',';
  jsontext::appendNullableField(out, "category", r.optText("category"));
  out += r.integer("is_pinned") ? ",\"isPinned\":true," : ",\"isPinned\":false,";
  jsontext::appendField(out, "usageCount", r.integer("usage_count"));
  appendTime(out, "createdAt", r, "created_at");
  appendTime(out, "updatedAt", r, "updated_at");
  out += ",\"deletedAt\":null}";
}

// A pull walks each list of live records oldest first, a page at a time, by
// the last (createdAt, localId) written.
struct ListPages {
  const char* key;      // in the answer
  // Must include created_at and local_id, since nextPiece reads them from the last row to set the
  // next keyset.
  const char* columns;  // as appendRow reads them
  const char* table;
  void (*appendRow)(std::string&, const storage::Row&);
};
const ListPages kPullLists[] = {
    {"prompts",
     "id, local_id, title, content, tags, category, optional_blocks, is_pinned, usage_count, last_used_at, "
     "created_at, updated_at",
     "sync_prompts", appendPrompt},
    {"snippets", "id, local_id, name, content, description, category, is_pinned, usage_count, created_at, updated_at",
     "sync_snippets", appendSnippet},
};
// Caps the rows one page query reads, whatever their size.
constexpr std::size_t kPageRowsMax = 4096;

// Ends at LIMIT so the caller appends the count; comparing the tuple under the same ORDER BY
// resumes strictly after the last row written, with $2 and $3 its createdAt and localId.
std::string pageWhere(const ListPages& list) {
  return std::string(" FROM ") + list.table +
         " WHERE user_id = $1 AND deleted_at IS NULL AND (created_at, local_id) > ($2, $3) "
         "ORDER BY created_at, local_id LIMIT ";
}

}  // namespace

// Held by shared_ptr, so the more callback keeps it alive from one piece to the next.
struct SyncService::PullCursor {
  std::string userId;
  std::int64_t now = 0;
  std::size_t list = 0;  // index in kPullLists; past the end when written out
  bool opened = false;   // the current list's "[" is written
  bool any = false;      // a record of it is written
  // The least int64 with an empty localId lies before every row, so each list starts at its first
  // record.
  std::int64_t afterCreatedAt = std::numeric_limits<std::int64_t>::min();
  std::string afterLocalId;
};

SyncService::SyncService(const Settings& settings, storage::Pool& pool) : settings_(settings), pool_(pool) {}

// Spends one of the user's syncs for the minute under the key "sync:" plus the user id; the
// message is the refusal once the allowance is spent.
void SyncService::countSync(const std::string& userId) {
  storage::spendPerMinute(pool_, "sync:" + userId, settings_.syncsPerUserPerMinute,
                          "Syncing too often. Please wait a minute and try again.");
}

void SyncService::refuseOverCap(std::int64_t stored, std::int64_t growth) const {
  // Only growth is refused: a push that shrinks or keeps the library's size passes even when the
  // library is already over the cap.
  if (growth > 0 && stored + growth > settings_.maxSyncLibraryBytes)
    throw ApiError(413, "This would take your synced library past its cap of " +
                            records::sizeText(settings_.maxSyncLibraryBytes) +
                            ". Delete some prompts or snippets, then sync again.");
}

json SyncService::push(const std::string& userId, std::string_view text) {
  // Every record is checked before anything is stored.
  static const BodyShape kPush{{"deviceId", "deviceName", "deviceType", "appVersion", "lastSyncAt"},
                               {{"prompts", RecordKind::prompt}, {"snippets", RecordKind::snippet}},
                               {}};
  std::vector<PromptRecord> prompts;
  std::vector<SnippetRecord> snippets;
  // The handler runs as each record closes, so the first bad record stops the read before later
  // ones are parsed.
  const json body = readBody(text, kPush, [&](RecordKind kind, json&& record, std::size_t index) {
    const char* list = kind == RecordKind::prompt ? "prompts" : "snippets";
    // index counts records of that kind across the whole body, so the cap holds per kind.
    if (index >= kRecordsMax) throw invalid("A push holds at most " + std::to_string(kRecordsMax) + " " + list);
    if (kind == RecordKind::prompt) prompts.push_back(readPrompt(record, index));
    else snippets.push_back(readSnippet(record, index));
  });
  fields::requireObject(body);
  const std::string device = deviceId(body);
  const std::string name = readDeviceText(body, "deviceName", true);
  const std::string type = readDeviceText(body, "deviceType", true);
  const std::string version = readDeviceText(body, "appVersion", true);
  // Checked only for its form; the value is not used.
  readTime(body, "lastSyncAt", "", false);
  // prompts must be present; snippets may be absent.
  recordList(body, "prompts", true);
  recordList(body, "snippets", false);

  prompts = latestOfEach(std::move(prompts));
  snippets = latestOfEach(std::move(snippets));
  // Counted after deduplication but before keepNewer, so kept is the number of distinct records
  // left unstored because their stored copy was as new or newer.
  const auto promptCount = static_cast<std::int64_t>(prompts.size());
  const auto snippetCount = static_cast<std::int64_t>(snippets.size());
  const auto now = nowMs();
  auto [appliedPrompts, appliedSnippets] = pool_.transact(true, [&](storage::Connection& c) {
    // One push of a user at a time, so the library's size is counted right.
    c.lockKey("sync:" + userId);
    const auto storedPrompts = storedCopies(c, kPrompts, userId);
    const auto storedSnippets = storedCopies(c, kSnippets, userId);
    // Both lists are trimmed before the cap check, so only records that will be written count
    // toward growth.
    refuseOverCap(totalBytes(storedPrompts) + totalBytes(storedSnippets),
                  keepNewer(prompts, storedPrompts) + keepNewer(snippets, storedSnippets));
    auto p = store(c, kPrompts, userId, device, now, std::move(prompts));
    auto s = store(c, kSnippets, userId, device, now, std::move(snippets));
    // first_seen_at takes now only on insert; for a known device the other fields and last_sync_at
    // are refreshed.
    c.query(
        "INSERT INTO sync_devices (user_id, device_id, device_name, device_type, app_version, first_seen_at, "
        "last_sync_at) VALUES ($1, $2, $3, $4, $5, $6, $6) ON CONFLICT (user_id, device_id) DO UPDATE SET "
        "device_name = excluded.device_name, device_type = excluded.device_type, "
        "app_version = excluded.app_version, last_sync_at = excluded.last_sync_at",
        {userId, device, name, type, version, now});
    return std::pair{p, s};
  });
  return {{"syncedAt", isotime::format(now)},
          {"applied", {{"prompts", appliedPrompts}, {"snippets", appliedSnippets}}},
          {"kept", {{"prompts", promptCount - appliedPrompts}, {"snippets", snippetCount - appliedSnippets}}}};
}

Pieces SyncService::pull(const std::string& userId, const json& body) {
  fields::requireObject(body);
  // The device id is required and checked even though the answer does not depend on it.
  deviceId(body);
  // The page sends the time of its own last push; the whole live library is
  // the answer anyway, so edits other devices made earlier are never missed.
  readTime(body, "lastSyncAt", "", false);
  auto cursor = std::make_shared<PullCursor>();
  cursor->userId = userId;
  cursor->now = nowMs();
  // The first piece is built in this call; more is set only when lists remain after it, and it
  // returns empty text once the answer is closed.
  Pieces out{nextPiece(*cursor), {}};
  if (cursor->list < std::size(kPullLists))
    out.more = [this, cursor] { return cursor->list <= std::size(kPullLists) ? nextPiece(*cursor) : std::string(); };
  return out;
}

// The next piece of a pull: pages of records until the piece is about
// kPieceBytes; the end of the answer once every list is written.
std::string SyncService::nextPiece(PullCursor& cur) {
  std::string out;
  // The loop stops when the piece holds kPieceBytes or when every list is written.
  while (cur.list < std::size(kPullLists) && out.size() < kPieceBytes) {
    const ListPages& list = kPullLists[cur.list];
    if (!cur.opened) {
      // The first list opens the answer object; each later list follows a comma.
      out += cur.list == 0 ? "{\"" : ",\"";
      out += list.key;
      out += "\":[";
      cur.opened = true;
    }
    const Params keyset{cur.userId, cur.afterCreatedAt, cur.afterLocalId};
    // Rows within the budget of a piece, read in one snapshot.
    auto [rows, complete] = pool_.transact(false, [&](storage::Connection& c) {
      // The page size comes from the rows' byte sizes weighed against what is left of the piece's
      // budget, which min keeps from going below zero; the rows are then read in the same
      // transaction, so they match that count.
      const auto fit =
          storage::fitPage(c, "SELECT bytes" + pageWhere(list) + std::to_string(kPageRowsMax), keyset,
                           static_cast<std::int64_t>(kPieceBytes - std::min(out.size(), kPieceBytes)), kPageRowsMax);
      storage::Rows rows;
      if (fit.rows > 0)
        rows = c.query(std::string("SELECT ") + list.columns + pageWhere(list) + std::to_string(fit.rows), keyset);
      return std::pair{std::move(rows), fit.complete};
    });
    for (const auto& r : rows) {
      // cur.any lasts across pieces, so a list split over several pieces still gets commas between
      // its records.
      if (cur.any) out += ',';
      list.appendRow(out, r);
      cur.any = true;
    }
    // The keyset moves to the last row written, so the next page, even in a later piece, starts
    // after it.
    if (!rows.empty()) {
      cur.afterCreatedAt = rows.back().integer("created_at");
      cur.afterLocalId = rows.back().text("local_id");
    }
    // A finished list is closed, and the keyset is reset for the next list.
    if (complete) {
      out += ']';
      ++cur.list;
      cur.opened = cur.any = false;
      cur.afterCreatedAt = std::numeric_limits<std::int64_t>::min();
      cur.afterLocalId.clear();
    }
  }
  // After the last list, syncedAt closes the object, as
  // {"prompts":[...],"snippets":[...],"syncedAt":"..."}; the extra increment makes later calls
  // return empty text.
  if (cur.list == std::size(kPullLists)) {
    out += ',';
    jsontext::appendField(out, "syncedAt", isotime::format(cur.now));
    out += '}';
    ++cur.list;  // written out
  }
  return out;
}

json SyncService::resolveConflict(const std::string& userId, std::string_view raw) {
  // Only localId and resolution are kept at the top level, plus mergedPrompt as a single prompt
  // record.
  static const BodyShape kResolution{{"localId", "resolution"}, {}, {{"mergedPrompt", RecordKind::prompt}}};
  const json body = readBody(raw, kResolution);
  fields::refuseNul(body);
  fields::requireObject(body);
  const std::string localId = fields::requireString(body, "localId");
  if (localId.empty() || text::utf8Length(localId) > kIdCharsMax) throw invalid("Field 'localId' is not a record id");
  const std::string resolution = fields::requireString(body, "resolution");
  if (resolution != "keep_local" && resolution != "keep_remote")
    throw invalid("Field 'resolution' must be \"keep_local\" or \"keep_remote\"");
  std::optional<PromptRecord> merged;
  if (resolution == "keep_local") {
    auto it = body.find("mergedPrompt");
    if (it == body.end() || !it->is_object()) throw invalid("Field 'mergedPrompt' is needed to keep the local copy");
    json record = *it;
    // A merged prompt with no localId, or an empty one, takes the conflict's localId, so the check
    // below refuses only a different id.
    if (!record.contains("localId") || record["localId"] == "") record["localId"] = localId;
    // Its errors are named "mergedPrompt 'id': ".
    merged = readPrompt(record, 0, "mergedPrompt");
    if (merged->localId != localId) throw invalid("mergedPrompt: localId must be the conflict's localId");
  }
  if (!merged) {
    // The copy on the server stays as it is.
    auto c = pool_.acquire();
    // keep_remote writes nothing; the answer holds the stored updatedAt, or null when there is no
    // stored copy.
    auto rows = c->query("SELECT updated_at FROM sync_prompts WHERE user_id = $1 AND local_id = $2", {userId, localId});
    return {{"localId", localId},
            {"resolution", resolution},
            {"updatedAt", rows.empty() ? json(nullptr) : json(isotime::format(rows[0].integer("updated_at")))}};
  }
  // The local copy wins even against a newer stored one: it is stored at
  // least 1 ms after it, so every device takes it at the next pull.
  Params params{userId, std::string(), nowMs()};
  // A resolution carries no device, so an empty device id is bound as $2, with the current time as
  // $3.
  addRow(params, *merged);
  auto updatedAt = pool_.transact(true, [&](storage::Connection& c) {
    c.lockKey("sync:" + userId);
    // The library total and this prompt's stored bytes are read under the lock, so no push of the
    // same user changes them before the upsert.
    const auto sizes = c.query(
                            "SELECT (SELECT COALESCE(SUM(bytes), 0) FROM sync_prompts WHERE user_id = $1) + "
                            "(SELECT COALESCE(SUM(bytes), 0) FROM sync_snippets WHERE user_id = $1) AS library, "
                            "(SELECT bytes FROM sync_prompts WHERE user_id = $1 AND local_id = $2) AS stored",
                            {userId, localId})
                           .at(0);
    // Growth is the merged prompt's bytes minus the stored copy's bytes, or all of its bytes when
    // no copy is stored.
    refuseOverCap(sizes.integer("library"),
                  storedBytes(*merged) - (sizes.isNull("stored") ? 0 : sizes.integer("stored")));
    // With no condition the update always applies, so at(0) always finds a row. The CASE keeps the
    // merged copy ahead: a stored 1000 against a merged 900 gives 1001, while a merged 1200 stays
    // 1200.
    return c
        .query(upsertSql(kPrompts, 1,
                         "CASE WHEN sync_prompts.updated_at >= excluded.updated_at "
                         "THEN sync_prompts.updated_at + 1 ELSE excluded.updated_at END",
                         ""),
               params)
        .at(0)
        .integer("updated_at");
  });
  return {{"localId", localId}, {"resolution", resolution}, {"updatedAt", isotime::format(updatedAt)}};
}

// The most recently synced devices come first; equal times are ordered by device id.
json SyncService::devices(const std::string& userId) {
  auto c = pool_.acquire();
  json out = json::array();
  for (const auto& r :
       c->query("SELECT device_id, device_name, device_type, app_version, last_sync_at FROM sync_devices "
                "WHERE user_id = $1 ORDER BY last_sync_at DESC, device_id",
                {userId}))
    out.push_back({{"deviceId", r.text("device_id")},
                   {"deviceName", r.text("device_name")},
                   {"deviceType", r.text("device_type")},
                   {"appVersion", r.text("app_version")},
                   {"lastSyncAt", isotime::format(r.integer("last_sync_at"))}});
  return out;
}

json SyncService::status(const std::string& userId) {
  auto c = pool_.acquire();
  // The counts leave out tombstones; lastSyncAt is null when the user has no device rows.
  auto r = c->query(
                "SELECT (SELECT MAX(last_sync_at) FROM sync_devices WHERE user_id = $1) AS last_sync_at, "
                "(SELECT COUNT(*) FROM sync_prompts WHERE user_id = $1 AND deleted_at IS NULL) AS prompts, "
                "(SELECT COUNT(*) FROM sync_snippets WHERE user_id = $1 AND deleted_at IS NULL) AS snippets, "
                "(SELECT COUNT(*) FROM sync_devices WHERE user_id = $1) AS devices",
                {userId})
               .at(0);
  return {{"lastSyncAt", r.isNull("last_sync_at") ? json(nullptr) : json(isotime::format(r.integer("last_sync_at")))},
          {"promptCount", r.integer("prompts")},
          {"snippetCount", r.integer("snippets")},
          {"deviceCount", r.integer("devices")}};
}

}  // namespace quillora::sync
