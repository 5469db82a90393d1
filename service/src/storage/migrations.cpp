#include <chrono>

#include <set>

#include "storage/database.h"
#include "storage/schema_v3.h"

namespace quillora::storage {
namespace {

// Append only: a released migration never changes. Both backends run the same
// text, so it keeps to the SQL they share (TEXT, BIGINT, INTEGER, no serials).
struct Migration {
    int version;
    const char* sql;
};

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
    {3, kSchemaV3},
};

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int latestSchemaVersion() { return std::end(kMigrations)[-1].version; }

int schemaVersion(Pool& pool) {
    auto lease = pool.acquire();
    auto rows = lease->query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
    return static_cast<int>(rows.at(0).integer(0));
}

void migrate(Pool& pool) {
    auto lease = pool.acquire();
    lease->script("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
    lease->begin(true);
    try {
        // Several instances may start together: one migrates, the others wait.
        if (pool.backend() == "postgres") lease->query("SELECT pg_advisory_xact_lock(7304214)");
        // Each version not applied yet, not just those above the highest: a
        // database may have met versions from branches merged in another order.
        std::set<std::int64_t> applied;
        for (const auto& r : lease->query("SELECT version FROM schema_migrations")) applied.insert(r.integer(0));
        for (const auto& m : kMigrations) {
            if (applied.count(m.version)) continue;
            lease->script(m.sql);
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
