#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <set>

#include "common/text.h"
#include "community/search_text.h"
#include "storage/database.h"
#include "storage/schema_v3.h"

namespace quillora::storage {
namespace {

// Append only: a released migration never changes. Both backends run the same
// text, so it keeps to the SQL they share (TEXT, BIGINT, INTEGER, no serials).
// A step that needs the service's own text rules runs after the SQL, in the
// same transaction.
struct Migration {
  int version;
  const char* sql;
  void (*step)(Connection&) = nullptr;
};

// Folded search texts of the prompts written before they existed.
void fillSearchTexts(Connection& c) {
  for (const auto& r : c.query("SELECT id, title, content, tags FROM community_prompts")) {
    std::vector<std::string> tags;
    auto parsed = nlohmann::json::parse(r.text("tags"), nullptr, false);
    if (parsed.is_array())
      for (const auto& t : parsed)
        if (t.is_string()) tags.push_back(t.get<std::string>());
    c.query("UPDATE community_prompts SET search_text = $2, tag_keys = $3 WHERE id = $1",
            {r.text("id"), community::searchText(r.text("title"), r.text("content"), tags), community::tagKeys(tags)});
  }
}

// Addresses were lower-cased for ASCII only. Where two accounts differ only in
// the case of other letters, the older takes the lower-case spelling and the
// other stays as it is: nothing is merged.
void lowerCaseEmails(Connection& c) {
  for (const auto& r : c.query("SELECT id, email FROM users ORDER BY created_at")) {
    const std::string lower = text::toLower(r.text("email"));
    if (lower == r.text("email")) continue;
    if (!c.query("SELECT id FROM users WHERE email = $1", {lower}).empty()) {
      std::cerr << "{\"event\":\"migration_note\",\"detail\":\"an account differs from another only in "
                   "letter case; left as it is\"}"
                << std::endl;
      continue;
    }
    c.query("UPDATE users SET email = $2 WHERE id = $1", {r.text("id"), lower});
  }
}

// The size of each library record stored before libraries had caps: the
// bytes of its stored texts, as the services count them.
void fillRecordSizes(Connection& c) {
  const std::pair<const char*, const char*> tables[] = {
      {"sync_prompts", "local_id, title, content, tags, category, optional_blocks"},
      {"sync_snippets", "local_id, name, content, description, category"},
      {"team_prompts", "title, content, tags, category, optional_blocks"}};
  for (const auto& [table, texts] : tables) {
    std::string after;
    for (;;) {
      const auto rows = c.query(
          std::string("SELECT id, ") + texts + " FROM " + table + " WHERE id > $1 ORDER BY id LIMIT 256", {after});
      for (const auto& r : rows) {
        std::int64_t bytes = 0;
        for (const auto& column : r.columns())
          if (column != "id" && !r.isNull(column)) bytes += static_cast<std::int64_t>(r.text(column).size());
        c.query(std::string("UPDATE ") + table + " SET bytes = $2 WHERE id = $1", {r.text("id"), bytes});
      }
      if (rows.size() < 256) break;
      after = rows.back().text("id");
    }
  }
}

const Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  display_name TEXT,
  created_at BIGINT NOT NULL
);
CREATE TABLE login_codes (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  salt TEXT NOT NULL,
  expires_at BIGINT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  used INTEGER NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL
);
CREATE INDEX login_codes_by_email ON login_codes (email, created_at);
CREATE TABLE access_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id),
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX access_tokens_by_user ON access_tokens (user_id);
CREATE TABLE rate_limits (
  bucket TEXT PRIMARY KEY,
  window_start BIGINT NOT NULL,
  hits INTEGER NOT NULL
);
CREATE TABLE community_prompts (
  id TEXT PRIMARY KEY,
  author_id TEXT NOT NULL REFERENCES users (id),
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  content_preview TEXT NOT NULL,
  tags TEXT NOT NULL,
  category TEXT,
  optional_blocks TEXT NOT NULL,
  language TEXT,
  status TEXT NOT NULL DEFAULT 'active',
  upvotes BIGINT NOT NULL DEFAULT 0,
  downvotes BIGINT NOT NULL DEFAULT 0,
  forks BIGINT NOT NULL DEFAULT 0,
  rank_top_0 BIGINT NOT NULL DEFAULT 0,
  rank_top_1 BIGINT NOT NULL DEFAULT 0,
  rank_trending_0 BIGINT NOT NULL DEFAULT 0,
  rank_trending_1 BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX community_by_top_0 ON community_prompts (status, rank_top_0 DESC, id DESC);
CREATE INDEX community_by_top_1 ON community_prompts (status, rank_top_1 DESC, id DESC);
CREATE INDEX community_by_trending_0 ON community_prompts (status, rank_trending_0 DESC, id DESC);
CREATE INDEX community_by_trending_1 ON community_prompts (status, rank_trending_1 DESC, id DESC);
CREATE INDEX community_by_new ON community_prompts (status, created_at DESC, id DESC);
CREATE INDEX community_by_author ON community_prompts (author_id, created_at);
CREATE TABLE community_votes (
  user_id TEXT NOT NULL REFERENCES users (id),
  prompt_id TEXT NOT NULL REFERENCES community_prompts (id),
  value INTEGER NOT NULL,
  created_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, prompt_id)
);
CREATE INDEX community_votes_by_prompt ON community_votes (prompt_id);
CREATE TABLE community_forks (
  user_id TEXT NOT NULL REFERENCES users (id),
  prompt_id TEXT NOT NULL REFERENCES community_prompts (id),
  created_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, prompt_id)
);
CREATE TABLE rank_state (
  id INTEGER PRIMARY KEY,
  epoch BIGINT NOT NULL,
  refreshed_at BIGINT NOT NULL
);
INSERT INTO rank_state (id, epoch, refreshed_at) VALUES (1, 0, 0);
)sql"},
    {2, R"sql(
ALTER TABLE rate_limits ADD COLUMN expires_at BIGINT NOT NULL DEFAULT 0;
UPDATE rate_limits SET expires_at = window_start + 3600000;
CREATE INDEX rate_limits_by_expiry ON rate_limits (expires_at);
ALTER TABLE community_prompts ADD COLUMN search_text TEXT NOT NULL DEFAULT '';
ALTER TABLE community_prompts ADD COLUMN tag_keys TEXT NOT NULL DEFAULT '';
)sql",
     [](Connection& c) {
       fillSearchTexts(c);
       lowerCaseEmails(c);
     }},
    {3, kSchemaV3},
    // Codes remember the client that asked for them; team counts that parallel
    // deletes drove off the truth are counted again.
    {4, R"sql(
ALTER TABLE login_codes ADD COLUMN client_key TEXT NOT NULL DEFAULT '';
UPDATE teams SET prompt_count = (SELECT COUNT(*) FROM team_prompts WHERE team_prompts.team_id = teams.id);
)sql"},
    // Library caps and pulls written in pages: each record's size, and indexes
    // that list a library's live records in order with their sizes.
    {5, R"sql(
ALTER TABLE sync_prompts ADD COLUMN bytes BIGINT NOT NULL DEFAULT 0;
ALTER TABLE sync_snippets ADD COLUMN bytes BIGINT NOT NULL DEFAULT 0;
ALTER TABLE team_prompts ADD COLUMN bytes BIGINT NOT NULL DEFAULT 0;
DROP INDEX sync_prompts_by_age;
CREATE INDEX sync_prompts_live ON sync_prompts (user_id, created_at, local_id, bytes) WHERE deleted_at IS NULL;
DROP INDEX sync_snippets_by_age;
CREATE INDEX sync_snippets_live ON sync_snippets (user_id, created_at, local_id, bytes) WHERE deleted_at IS NULL;
DROP INDEX team_prompts_by_team;
CREATE INDEX team_prompts_by_team ON team_prompts (team_id, created_at DESC, id DESC, bytes);
)sql",
     fillRecordSizes},
};

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int latestSchemaVersion() { return std::end(kMigrations)[-1].version; }

int schemaVersion(Pool& pool) {
  auto lease = pool.acquire();
  auto rows = lease->query("SELECT COALESCE(MAX(version), 0) AS version FROM schema_migrations");
  return static_cast<int>(rows.at(0).integer("version"));
}

void migrate(Pool& pool, int lastVersion) {
  auto lease = pool.acquire();
  lease->script(
      "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
  lease->begin(true);
  try {
    // Several instances may start together: one migrates, the others wait.
    if (pool.backend() == "postgres") lease->query("SELECT pg_advisory_xact_lock(7304214)");
    // Every migration not recorded yet, in order: one merged from a parallel
    // line of work may carry a lower number than one already applied.
    std::set<std::int64_t> applied;
    for (const auto& r : lease->query("SELECT version FROM schema_migrations")) applied.insert(r.integer("version"));
    for (const auto& m : kMigrations) {
      if (applied.count(m.version) || m.version > lastVersion) continue;
      lease->script(m.sql);
      if (m.step) m.step(*lease);
      lease->query("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)",
                   {std::int64_t{m.version}, nowMs()});
    }
    lease->commit();
  } catch (...) {
    lease->rollback();
    throw;
  }
}

}  // namespace quillora::storage
