#include "sync/sync_service.h"

#include <algorithm>
#include <unordered_map>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/error.h"
#include "common/iso_time.h"
#include "common/json_fields.h"
#include "common/json_text.h"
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
    std::unordered_map<std::string, std::size_t> at;
    std::vector<Record> out;
    for (auto& r : records) {
        auto [it, fresh] = at.try_emplace(r.localId, out.size());
        if (fresh) out.push_back(std::move(r));
        else if (r.updatedAt > out[it->second].updatedAt) out[it->second] = std::move(r);
    }
    return out;
}

struct Table {
    const char* name;
    const char* columns;     // after user_id, device_id, stored_at
    std::size_t perRow;      // parameters per record
    const char* updates;     // SET list on conflict
};

const Table kPrompts{"sync_prompts",
                     "local_id, id, title, content, tags, category, optional_blocks, is_pinned, usage_count, "
                     "last_used_at, created_at, updated_at, deleted_at",
                     13,
                     "title = excluded.title, content = excluded.content, tags = excluded.tags, "
                     "category = excluded.category, optional_blocks = excluded.optional_blocks, "
                     "is_pinned = excluded.is_pinned, usage_count = excluded.usage_count, "
                     "last_used_at = excluded.last_used_at, created_at = excluded.created_at, "
                     "deleted_at = excluded.deleted_at, device_id = excluded.device_id, stored_at = excluded.stored_at"};
const Table kSnippets{"sync_snippets",
                      "local_id, id, name, content, description, category, is_pinned, usage_count, created_at, "
                      "updated_at, deleted_at",
                      11,
                      "name = excluded.name, content = excluded.content, description = excluded.description, "
                      "category = excluded.category, is_pinned = excluded.is_pinned, "
                      "usage_count = excluded.usage_count, created_at = excluded.created_at, "
                      "deleted_at = excluded.deleted_at, device_id = excluded.device_id, stored_at = excluded.stored_at"};

void addRow(Params& p, const PromptRecord& r) {
    for (Param v : {Param(r.localId), Param(crypto::newId()), Param(r.title), Param(r.content), Param(r.tags),
                    optional(r.category), Param(r.blocks), Param(std::int64_t{r.pinned}), Param(r.usageCount),
                    optional(r.lastUsedAt), Param(r.createdAt), Param(r.updatedAt), optional(r.deletedAt)})
        p.push_back(std::move(v));
}

void addRow(Params& p, const SnippetRecord& r) {
    for (Param v : {Param(r.localId), Param(crypto::newId()), Param(r.name), Param(r.content), optional(r.description),
                    optional(r.category), Param(std::int64_t{r.pinned}), Param(r.usageCount), Param(r.createdAt),
                    Param(r.updatedAt), optional(r.deletedAt)})
        p.push_back(std::move(v));
}

// `updatedAt` the new stored value: the record's own in a push; a conflict
// resolution passes an expression that keeps it ahead of the stored one.
std::string upsertSql(const Table& t, std::size_t rows, const std::string& updatedAt, const std::string& condition) {
    std::string sql = std::string("INSERT INTO ") + t.name + " (user_id, device_id, stored_at, " + t.columns + ") VALUES ";
    std::size_t n = 4;
    for (std::size_t r = 0; r < rows; ++r) {
        sql += r ? ", ($1, $2, $3" : "($1, $2, $3";
        for (std::size_t c = 0; c < t.perRow; ++c) sql += ", $" + std::to_string(n++);
        sql += ')';
    }
    sql += std::string(" ON CONFLICT (user_id, local_id) DO UPDATE SET ") + t.updates + ", updated_at = " + updatedAt +
           condition + " RETURNING local_id, updated_at";
    return sql;
}

// Stores what is newer than the stored copy. The condition sits in the one
// upsert statement, so two devices pushing at once cannot undo a newer edit;
// rows go in localId order so concurrent pushes lock them in the same order.
template <class Record>
std::int64_t store(storage::Connection& c, const Table& t, const std::string& userId, const std::string& device,
                   std::int64_t now, std::vector<Record> records) {
    // Records not newer than the stored copy are kept as they are; stored
    // times only grow, so what is older now stays older.
    std::unordered_map<std::string, std::int64_t> stored;
    for (const auto& row : c.query(std::string("SELECT local_id, updated_at FROM ") + t.name + " WHERE user_id = $1",
                                   {userId}))
        stored.emplace(row.text(0), row.integer(1));
    std::erase_if(records, [&](const Record& r) {
        auto it = stored.find(r.localId);
        return it != stored.end() && it->second >= r.updatedAt;
    });
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.localId < b.localId; });

    std::int64_t applied = 0;
    std::size_t done = 0;
    while (done < records.size()) {
        std::size_t rows = kBatchMax;
        while (rows > records.size() - done) rows /= 2;
        Params params{userId, device, now};
        for (std::size_t i = done; i < done + rows; ++i) addRow(params, records[i]);
        applied += static_cast<std::int64_t>(
            c.query(upsertSql(t, rows, "excluded.updated_at", std::string(" WHERE ") + t.name + ".updated_at < excluded.updated_at"),
                    params)
                .size());
        done += rows;
    }
    return applied;
}

void appendOptionalText(std::string& out, const std::string& key, const storage::Row& r, std::size_t i) {
    out += ",\"" + key + "\":";
    if (r.isNull(i)) out += "null";
    else textkit::append_json_string(out, r.text(i));
}

void appendTime(std::string& out, const std::string& key, const storage::Row& r, std::size_t i) {
    out += ",\"" + key + "\":";
    if (r.isNull(i)) out += "null";
    else textkit::append_json_string(out, isotime::format(r.integer(i)));
}

}  // namespace

SyncService::SyncService(const Settings& settings, storage::Pool& pool) : settings_(settings), pool_(pool) {}

void SyncService::countSync(const std::string& userId) {
    storage::spendPerMinute(pool_, "sync:" + userId, settings_.syncsPerUserPerMinute,
                            "Syncing too often. Please wait a minute and try again.");
}

json SyncService::push(const std::string& userId, std::string_view text) {
    // Every record is checked before anything is stored.
    std::vector<PromptRecord> prompts;
    std::vector<SnippetRecord> snippets;
    const json body = readPush(text, [&](const std::string& list, json&& record, std::size_t index) {
        if (index >= kRecordsMax)
            throw invalid("A push holds at most " + std::to_string(kRecordsMax) + " " + list);
        if (list == "prompts") prompts.push_back(readPrompt(record, index));
        else snippets.push_back(readSnippet(record, index));
    });
    fields::requireObject(body);
    const std::string device = deviceId(body);
    const std::string name = readDeviceText(body, "deviceName", true);
    const std::string type = readDeviceText(body, "deviceType", true);
    const std::string version = readDeviceText(body, "appVersion", true);
    readTime(body, "lastSyncAt", "", false);
    recordList(body, "prompts", true);
    recordList(body, "snippets", false);
    countSync(userId);

    const auto promptCount = static_cast<std::int64_t>(prompts.size());
    const auto snippetCount = static_cast<std::int64_t>(snippets.size());
    const auto now = nowMs();
    auto [appliedPrompts, appliedSnippets] = pool_.transact(true, [&](storage::Connection& c) {
        auto p = store(c, kPrompts, userId, device, now, latestOfEach(std::move(prompts)));
        auto s = store(c, kSnippets, userId, device, now, latestOfEach(std::move(snippets)));
        c.query("INSERT INTO sync_devices (user_id, device_id, device_name, device_type, app_version, first_seen_at, "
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

std::string SyncService::pull(const std::string& userId, const json& body) {
    fields::requireObject(body);
    deviceId(body);
    // The page sends the time of its own last push; the whole live library is
    // the answer anyway, so edits other devices made earlier are never missed.
    readTime(body, "lastSyncAt", "", false);
    countSync(userId);
    const auto now = nowMs();
    auto [prompts, snippets] = pool_.transact(false, [&](storage::Connection& c) {
        auto p = c.query("SELECT id, local_id, title, content, tags, category, optional_blocks, is_pinned, usage_count, "
                         "last_used_at, created_at, updated_at FROM sync_prompts "
                         "WHERE user_id = $1 AND deleted_at IS NULL ORDER BY created_at, local_id",
                         {userId});
        auto s = c.query("SELECT id, local_id, name, content, description, category, is_pinned, usage_count, "
                         "created_at, updated_at FROM sync_snippets "
                         "WHERE user_id = $1 AND deleted_at IS NULL ORDER BY created_at, local_id",
                         {userId});
        return std::pair{std::move(p), std::move(s)};
    });
    std::size_t size = 64;
    for (const auto& r : prompts) size += r.text(3).size() + r.text(6).size() + 400;
    for (const auto& r : snippets) size += r.text(3).size() + 300;
    std::string out;
    out.reserve(size);
    out += "{\"prompts\":[";
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        const auto& r = prompts[i];
        out += i ? ",{" : "{";
        jsontext::appendField(out, "id", r.text(0));
        out += ',';
        jsontext::appendField(out, "localId", r.text(1));
        out += ',';
        jsontext::appendField(out, "title", r.text(2));
        out += ',';
        jsontext::appendField(out, "content", r.text(3));
        out += ",\"tags\":" + r.text(4);
        appendOptionalText(out, "category", r, 5);
        out += ",\"optionalBlocks\":" + r.text(6);
        out += r.integer(7) ? ",\"isPinned\":true," : ",\"isPinned\":false,";
        jsontext::appendField(out, "usageCount", r.integer(8));
        appendTime(out, "lastUsedAt", r, 9);
        appendTime(out, "createdAt", r, 10);
        appendTime(out, "updatedAt", r, 11);
        out += ",\"deletedAt\":null}";
    }
    out += "],\"snippets\":[";
    for (std::size_t i = 0; i < snippets.size(); ++i) {
        const auto& r = snippets[i];
        out += i ? ",{" : "{";
        jsontext::appendField(out, "id", r.text(0));
        out += ',';
        jsontext::appendField(out, "localId", r.text(1));
        out += ',';
        jsontext::appendField(out, "name", r.text(2));
        out += ',';
        jsontext::appendField(out, "content", r.text(3));
        appendOptionalText(out, "description", r, 4);
        appendOptionalText(out, "category", r, 5);
        out += r.integer(6) ? ",\"isPinned\":true," : ",\"isPinned\":false,";
        jsontext::appendField(out, "usageCount", r.integer(7));
        appendTime(out, "createdAt", r, 8);
        appendTime(out, "updatedAt", r, 9);
        out += ",\"deletedAt\":null}";
    }
    out += "],";
    jsontext::appendField(out, "syncedAt", isotime::format(now));
    out += '}';
    return out;
}

json SyncService::resolveConflict(const std::string& userId, const json& body) {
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
        if (!record.contains("localId") || record["localId"] == "") record["localId"] = localId;
        merged = readPrompt(record, 0, "mergedPrompt");
        if (merged->localId != localId) throw invalid("mergedPrompt: localId must be the conflict's localId");
    }
    countSync(userId);
    auto c = pool_.acquire();
    if (!merged) {
        // The copy on the server stays as it is.
        auto rows = c->query("SELECT updated_at FROM sync_prompts WHERE user_id = $1 AND local_id = $2", {userId, localId});
        return {{"localId", localId},
                {"resolution", resolution},
                {"updatedAt", rows.empty() ? json(nullptr) : json(isotime::format(rows[0].integer(0)))}};
    }
    // The local copy wins even against a newer stored one: it is stored at
    // least 1 ms after it, so every device takes it at the next pull.
    Params params{userId, std::string(), nowMs()};
    addRow(params, *merged);
    auto rows = c->query(upsertSql(kPrompts, 1,
                                   "CASE WHEN sync_prompts.updated_at >= excluded.updated_at "
                                   "THEN sync_prompts.updated_at + 1 ELSE excluded.updated_at END",
                                   ""),
                         params);
    return {{"localId", localId}, {"resolution", resolution}, {"updatedAt", isotime::format(rows.at(0).integer(1))}};
}

json SyncService::devices(const std::string& userId) {
    auto c = pool_.acquire();
    json out = json::array();
    for (const auto& r : c->query("SELECT device_id, device_name, device_type, app_version, last_sync_at FROM sync_devices "
                                  "WHERE user_id = $1 ORDER BY last_sync_at DESC, device_id",
                                  {userId}))
        out.push_back({{"deviceId", r.text(0)},
                       {"deviceName", r.text(1)},
                       {"deviceType", r.text(2)},
                       {"appVersion", r.text(3)},
                       {"lastSyncAt", isotime::format(r.integer(4))}});
    return out;
}

json SyncService::status(const std::string& userId) {
    auto c = pool_.acquire();
    auto r = c->query(
                  "SELECT (SELECT MAX(last_sync_at) FROM sync_devices WHERE user_id = $1), "
                  "(SELECT COUNT(*) FROM sync_prompts WHERE user_id = $1 AND deleted_at IS NULL), "
                  "(SELECT COUNT(*) FROM sync_snippets WHERE user_id = $1 AND deleted_at IS NULL), "
                  "(SELECT COUNT(*) FROM sync_devices WHERE user_id = $1)",
                  {userId})
                 .at(0);
    return {{"lastSyncAt", r.isNull(0) ? json(nullptr) : json(isotime::format(r.integer(0)))},
            {"promptCount", r.integer(1)},
            {"snippetCount", r.integer(2)},
            {"deviceCount", r.integer(3)}};
}

}  // namespace quillora::sync
