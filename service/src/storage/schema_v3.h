#pragma once

namespace quillora::storage {

// Provider keys and AI runs, the synced library, team libraries.
inline constexpr const char* kSchemaV3 = R"sql(
CREATE TABLE server_secrets (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE TABLE llm_keys (
  user_id TEXT NOT NULL REFERENCES users (id),
  provider_id TEXT NOT NULL,
  sealed_key TEXT NOT NULL,
  key_hint TEXT NOT NULL,
  is_valid INTEGER NOT NULL,
  checked_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, provider_id)
);
CREATE TABLE llm_runs (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id),
  prompt_id TEXT,
  provider_id TEXT NOT NULL,
  model TEXT NOT NULL,
  final_prompt TEXT NOT NULL,
  input_variables TEXT,
  status TEXT NOT NULL,
  error_message TEXT,
  output TEXT,
  input_tokens BIGINT NOT NULL,
  output_tokens BIGINT NOT NULL,
  total_tokens BIGINT NOT NULL,
  latency_ms BIGINT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX llm_runs_by_user ON llm_runs (user_id, created_at DESC, id DESC);
CREATE TABLE sync_prompts (
  user_id TEXT NOT NULL REFERENCES users (id),
  local_id TEXT NOT NULL,
  id TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  tags TEXT NOT NULL,
  category TEXT,
  optional_blocks TEXT NOT NULL,
  is_pinned INTEGER NOT NULL,
  usage_count BIGINT NOT NULL,
  last_used_at BIGINT,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  deleted_at BIGINT,
  device_id TEXT NOT NULL,
  stored_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, local_id)
);
CREATE INDEX sync_prompts_by_age ON sync_prompts (user_id, created_at, local_id);
CREATE TABLE sync_snippets (
  user_id TEXT NOT NULL REFERENCES users (id),
  local_id TEXT NOT NULL,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  content TEXT NOT NULL,
  description TEXT,
  category TEXT,
  is_pinned INTEGER NOT NULL,
  usage_count BIGINT NOT NULL,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  deleted_at BIGINT,
  device_id TEXT NOT NULL,
  stored_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, local_id)
);
CREATE INDEX sync_snippets_by_age ON sync_snippets (user_id, created_at, local_id);
CREATE TABLE sync_devices (
  user_id TEXT NOT NULL REFERENCES users (id),
  device_id TEXT NOT NULL,
  device_name TEXT NOT NULL,
  device_type TEXT NOT NULL,
  app_version TEXT NOT NULL,
  first_seen_at BIGINT NOT NULL,
  last_sync_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, device_id)
);
CREATE TABLE teams (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  owner_id TEXT NOT NULL REFERENCES users (id),
  prompt_count BIGINT NOT NULL DEFAULT 0,
  list_version BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL
);
CREATE TABLE team_members (
  team_id TEXT NOT NULL REFERENCES teams (id),
  user_id TEXT NOT NULL REFERENCES users (id),
  role TEXT NOT NULL,
  joined_at BIGINT NOT NULL,
  PRIMARY KEY (team_id, user_id)
);
CREATE INDEX team_members_by_user ON team_members (user_id, joined_at);
CREATE TABLE team_prompts (
  id TEXT PRIMARY KEY,
  team_id TEXT NOT NULL REFERENCES teams (id),
  author_id TEXT NOT NULL REFERENCES users (id),
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  tags TEXT NOT NULL,
  category TEXT,
  optional_blocks TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX team_prompts_by_team ON team_prompts (team_id, created_at DESC, id DESC);
CREATE INDEX team_prompts_by_author ON team_prompts (team_id, author_id);
)sql";

}  // namespace quillora::storage
