/*
 * Returns the database schema as seven upward migrations, each a version number, a description and
 * a SQL text. Version 1 creates the prompts table; versions 2, 3 and 6 add columns to it, so they
 * must follow version 1. Version 4 creates prompt_history, whose rows reference prompts by id with
 * ON DELETE CASCADE. Versions 5 and 7 add the folders and snippets tables; snippet names are
 * UNIQUE. The texts are byte-exact, as noted below.
 */
#include "migrations.hpp"

namespace quillora {

// Each text: a line feed, its lines (16 spaces before a statement line, 20 before a column line), and
// 12 spaces at the end. Byte-exact: the recorded checksums depend on every space.
platform::sql::Migrations database_migrations() {
  using platform::sql::MigrationKind;
  // SQLite has no IF NOT EXISTS form of ALTER TABLE ADD COLUMN, so versions 2, 3 and 6 fail if run
  // twice on the same table, unlike the CREATE statements. Columns added as NOT NULL carry a
  // non-null default (0 or '[]'), which SQLite requires so that existing rows get a value. In
  // SQLite the CASCADE in version 4 only takes effect on connections where foreign key enforcement
  // is turned on.
  return {
      {1, "create prompts table",
       "\n"
       "                CREATE TABLE IF NOT EXISTS prompts (\n"
       "                    id TEXT PRIMARY KEY NOT NULL,\n"
       "                    title TEXT NOT NULL,\n"
       "                    content TEXT NOT NULL,\n"
       "                    tags TEXT NOT NULL DEFAULT '[]',\n"
       "                    created_at INTEGER NOT NULL,\n"
       "                    updated_at INTEGER NOT NULL,\n"
       "                    usage_count INTEGER NOT NULL DEFAULT 0,\n"
       "                    last_used_at INTEGER\n"
       "                );\n"
       "                CREATE INDEX IF NOT EXISTS idx_prompts_title ON prompts(title);\n"
       "                CREATE INDEX IF NOT EXISTS idx_prompts_updated_at ON prompts(updated_at);\n"
       "            ",
       MigrationKind::up},
      {2, "add is_pinned and category fields",
       "\n"
       "                ALTER TABLE prompts ADD COLUMN is_pinned INTEGER NOT NULL DEFAULT 0;\n"
       "                ALTER TABLE prompts ADD COLUMN category TEXT DEFAULT NULL;\n"
       "                CREATE INDEX IF NOT EXISTS idx_prompts_is_pinned ON prompts(is_pinned);\n"
       "                CREATE INDEX IF NOT EXISTS idx_prompts_category ON prompts(category);\n"
       "            ",
       MigrationKind::up},
      {3, "add optional_blocks field",
       "\n"
       "                ALTER TABLE prompts ADD COLUMN optional_blocks TEXT NOT NULL DEFAULT '[]';\n"
       "            ",
       MigrationKind::up},
      {4, "create prompt_history table",
       "\n"
       "                CREATE TABLE IF NOT EXISTS prompt_history (\n"
       "                    id TEXT PRIMARY KEY NOT NULL,\n"
       "                    prompt_id TEXT NOT NULL,\n"
       "                    title TEXT NOT NULL,\n"
       "                    content TEXT NOT NULL,\n"
       "                    tags TEXT NOT NULL DEFAULT '[]',\n"
       "                    category TEXT DEFAULT NULL,\n"
       "                    optional_blocks TEXT NOT NULL DEFAULT '[]',\n"
       "                    saved_at INTEGER NOT NULL,\n"
       "                    FOREIGN KEY (prompt_id) REFERENCES prompts(id) ON DELETE CASCADE\n"
       "                );\n"
       "                CREATE INDEX IF NOT EXISTS idx_prompt_history_prompt_id ON prompt_history(prompt_id);\n"
       "                CREATE INDEX IF NOT EXISTS idx_prompt_history_saved_at ON prompt_history(saved_at);\n"
       "            ",
       MigrationKind::up},
      {5, "create folders table (optional feature)",
       "\n"
       "                CREATE TABLE IF NOT EXISTS folders (\n"
       "                    id TEXT PRIMARY KEY NOT NULL,\n"
       "                    name TEXT NOT NULL,\n"
       "                    color TEXT DEFAULT NULL,\n"
       "                    created_at INTEGER NOT NULL\n"
       "                );\n"
       "                CREATE INDEX IF NOT EXISTS idx_folders_name ON folders(name);\n"
       "            ",
       MigrationKind::up},
      {6, "add publishing tracking fields",
       "\n"
       "                ALTER TABLE prompts ADD COLUMN published_to_community_id TEXT DEFAULT NULL;\n"
       "                ALTER TABLE prompts ADD COLUMN published_to_team_id TEXT DEFAULT NULL;\n"
       "                ALTER TABLE prompts ADD COLUMN team_id TEXT DEFAULT NULL;\n"
       "            ",
       MigrationKind::up},
      {7, "create snippets table",
       "\n"
       "                CREATE TABLE IF NOT EXISTS snippets (\n"
       "                    id TEXT PRIMARY KEY NOT NULL,\n"
       "                    name TEXT NOT NULL UNIQUE,\n"
       "                    content TEXT NOT NULL,\n"
       "                    description TEXT DEFAULT NULL,\n"
       "                    category TEXT DEFAULT NULL,\n"
       "                    created_at INTEGER NOT NULL,\n"
       "                    updated_at INTEGER NOT NULL,\n"
       "                    usage_count INTEGER NOT NULL DEFAULT 0,\n"
       "                    is_pinned INTEGER NOT NULL DEFAULT 0\n"
       "                );\n"
       "                CREATE INDEX IF NOT EXISTS idx_snippets_name ON snippets(name);\n"
       "            ",
       MigrationKind::up},
  };
}

}  // namespace quillora
