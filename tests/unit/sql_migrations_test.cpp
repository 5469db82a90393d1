// Migrations on real SQLite files: a fresh profile, an older file brought forward, the refusals that
// must leave a file untouched, overlapping first loads, and the schema's own rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "migrations.hpp"
#include "sql/connection.hpp"
#include "sql/engine.hpp"
#include "sql/migrator.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillora::platform::sql;
using quillora::kDatabaseAddress;

// Makes a fresh directory from the pattern, with mkdtemp filling in the six X's, and deletes it
// with everything in it when the fixture ends.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "sql-migrations-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

class SqlMigrations : public ::testing::Test {
 protected:
  TempDir temp;
  // Nothing here creates this folder; the fresh-profile test expects the first load to make it and
  // the file inside it.
  fs::path folder = temp.path / "config" / "com.brackenmoore.quillora";
  fs::path file = folder / "quillora.db";

  // Each test engine gets one migration set under the database address. The default list is the
  // program's own; a shorter or edited list stands for another build.
  Engine engine(Migrations list = quillora::database_migrations()) {
    return Engine(folder, MigrationSets{{kDatabaseAddress, std::move(list)}});
  }
  // Keeps the first `count` migrations of the program's list, the state of a build that knew only
  // those; the tests pass 1, 2 or 3.
  Migrations first(std::size_t count) {
    auto list = quillora::database_migrations();
    list.resize(count);
    return list;
  }
  // The whole file as raw bytes, so a refused load can be checked byte for byte.
  std::string bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Opens a separate connection on the file for each call, bypassing the engine, so checks see
  // what was actually stored.
  Json query(const std::string& sql) {
    Connection connection(file);
    return connection.select(sql, Json::array());
  }
  // The byte comparison reads only the main file, so a WAL file beside it must be absent for the
  // snapshot to hold the whole database. Callers pass fragments like "migration 1 " with a
  // trailing space, so "migration 12" cannot match them.
  void expect_refused(const std::string& fragment) {
    ASSERT_FALSE(fs::exists(folder / "quillora.db-wal"));
    const std::string before = bytes(file);
    Engine refusing = engine();
    try {
      refusing.load(kDatabaseAddress);
      ADD_FAILURE() << "the load was accepted";
    } catch (const SqlError& error) {
      EXPECT_NE(std::string(error.what()).find(fragment), std::string::npos) << error.what();
    }
    // A refused database is not queryable either.
    EXPECT_THROW(refusing.select(kDatabaseAddress, "SELECT 1", Json::array()), SqlError);
    // Closed before the comparison so the refusing engine has let go of the file.
    refusing.close(std::nullopt);
    EXPECT_EQ(bytes(file), before) << "the refused file was changed";
  }
};

TEST_F(SqlMigrations, FreshProfileGetsTheWholeSchema) {
  Engine fresh = engine();
  EXPECT_EQ(fresh.load(kDatabaseAddress), kDatabaseAddress);
  ASSERT_TRUE(fs::exists(file));
  // Migrations run with lighter syncing; the connection the page then uses is back to full syncs.
  EXPECT_EQ(fresh.select(kDatabaseAddress, "PRAGMA synchronous", Json::array()), Json::parse(R"([{"synchronous":2}])"));
  fresh.close(std::nullopt);

  // Names starting with sqlite_ are SQLite's internal tables. _sql_migrations is the record of
  // applied migrations.
  Json tables = query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  EXPECT_EQ(tables, Json::parse(R"([{"name":"_sql_migrations"},{"name":"folders"},{"name":"prompt_history"},
                                    {"name":"prompts"},{"name":"snippets"}])"));
  Json indexes = query("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name");
  EXPECT_EQ(indexes, Json::parse(R"([{"name":"idx_folders_name"},{"name":"idx_prompt_history_prompt_id"},
      {"name":"idx_prompt_history_saved_at"},{"name":"idx_prompts_category"},{"name":"idx_prompts_is_pinned"},
      {"name":"idx_prompts_title"},{"name":"idx_prompts_updated_at"},{"name":"idx_snippets_name"}])"));
  Json columns = query("SELECT group_concat(name, ',') AS names FROM pragma_table_info('prompts')");
  EXPECT_EQ(columns[0]["names"],
            "id,title,content,tags,created_at,updated_at,usage_count,last_used_at,is_pinned,"
            "category,optional_blocks,published_to_community_id,published_to_team_id,team_id");

  // hex() turns the checksum blob into uppercase hex digits so it can be compared with the string
  // built below.
  Json applied = query(
      "SELECT version, description, success, hex(checksum) AS checksum, execution_time, installed_on "
      "FROM _sql_migrations ORDER BY version");
  const auto migrations = quillora::database_migrations();
  // One row per migration, ordered by version, so row i pairs with migrations[i].
  ASSERT_EQ(applied.size(), 7u);
  for (std::size_t i = 0; i < applied.size(); ++i) {
    SCOPED_TRACE(applied[i].dump());
    EXPECT_EQ(applied[i]["version"], migrations[i].version);
    EXPECT_EQ(applied[i]["description"], migrations[i].description);
    EXPECT_EQ(applied[i]["success"], 1);
    EXPECT_GE(applied[i]["execution_time"].get<std::int64_t>(), 0);
    EXPECT_TRUE(applied[i]["installed_on"].is_string());
    // Uppercase hex of the SHA-384 of the migration text, high nibble first, the same form
    // SQLite's hex() gives. For example, byte 0xA3 becomes "A3", and 48 bytes give 96 digits.
    std::string expected;
    for (auto byte : sha384(migrations[i].text)) {
      static const char* digits = "0123456789ABCDEF";
      expected += digits[byte >> 4];
      expected += digits[byte & 15];
    }
    EXPECT_EQ(applied[i]["checksum"], expected);
  }
}

TEST_F(SqlMigrations, OlderFileIsBroughtForwardKeepingItsRows) {
  {
    // The inner block ends the old engine before the full list loads the same file.
    Engine old = engine(first(3));
    old.load(kDatabaseAddress);
    old.execute(kDatabaseAddress,
                "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, is_pinned, category, "
                "optional_blocks) VALUES ('p1', 'Old', 'kept', '[\"a\"]', 5, 6, 1, 'Work', '[]')",
                Json::array());
  }
  ASSERT_EQ(query("SELECT count(*) AS n FROM _sql_migrations")[0]["n"], 3);

  // Only versions 4 to 7 apply here. The old row keeps its values, and the three columns the later
  // migrations add come back null.
  engine().load(kDatabaseAddress);
  EXPECT_EQ(query("SELECT group_concat(version) AS v FROM _sql_migrations")[0]["v"], "1,2,3,4,5,6,7");
  Json row = query("SELECT * FROM prompts")[0];
  EXPECT_EQ(row["title"], "Old");
  EXPECT_EQ(row["tags"], "[\"a\"]");
  EXPECT_EQ(row["is_pinned"], 1);
  EXPECT_EQ(row["category"], "Work");
  EXPECT_TRUE(row["published_to_community_id"].is_null());
  EXPECT_TRUE(row["published_to_team_id"].is_null());
  EXPECT_TRUE(row["team_id"].is_null());
}

TEST_F(SqlMigrations, SecondLoadInAnotherRunAppliesNothing) {
  engine().load(kDatabaseAddress);
  // installed_on and execution_time would change if any migration ran again, so equal rows show
  // the second engine applied nothing.
  Json before = query("SELECT version, installed_on, execution_time FROM _sql_migrations");
  engine().load(kDatabaseAddress);
  EXPECT_EQ(query("SELECT version, installed_on, execution_time FROM _sql_migrations"), before);
}

TEST_F(SqlMigrations, RefusesAChangedText) {
  engine().load(kDatabaseAddress);
  // A 48-byte blob, the SHA-384 length, that does not match version 1's text.
  Connection(file).execute("UPDATE _sql_migrations SET checksum = zeroblob(48) WHERE version = 1", Json::array());
  expect_refused("migration 1 ");
}

TEST_F(SqlMigrations, RefusesAVersionTheListLacks) {
  engine().load(kDatabaseAddress);
  // A version above any in the list must be refused, not ignored.
  Connection(file).execute(
      "INSERT INTO _sql_migrations (version, description, success, checksum, execution_time) "
      "VALUES (8, 'from a newer build', TRUE, zeroblob(48), 1)",
      Json::array());
  expect_refused("migration 8 ");
}

TEST_F(SqlMigrations, RefusesAHalfAppliedMigration) {
  engine(first(3)).load(kDatabaseAddress);
  // A row marked unsuccessful blocks every later load until it is dealt with.
  Connection(file).execute("UPDATE _sql_migrations SET success = FALSE WHERE version = 3", Json::array());
  expect_refused("migration 3 ");
}

TEST_F(SqlMigrations, FailingMigrationRollsBackAloneAndNamesItsVersion) {
  auto list = first(2);
  // The CREATE succeeds and the INSERT fails, both inside one migration.
  list.push_back({3, "broken", "CREATE TABLE half (id TEXT); INSERT INTO nowhere VALUES (1);", MigrationKind::up});
  try {
    engine(list).load(kDatabaseAddress);
    FAIL() << "the load was accepted";
  } catch (const SqlError& error) {
    // The message is "migration N failed: " followed by SQLite's own text.
    EXPECT_STREQ(error.what(), "migration 3 failed: no such table: nowhere");
  }
  EXPECT_EQ(query("SELECT group_concat(version) AS v FROM _sql_migrations WHERE execution_time >= 0")[0]["v"], "1,2");
  // The table created earlier in the failing migration is gone, so the whole migration rolled back
  // with its failing statement.
  EXPECT_TRUE(query("SELECT name FROM sqlite_master WHERE name = 'half'").empty());
  // The program's own list still applies on top.
  engine().load(kDatabaseAddress);
  // The broken version 3 left no record, so the real version 3 and everything after it apply,
  // giving 7 rows.
  EXPECT_EQ(query("SELECT count(*) AS n FROM _sql_migrations")[0]["n"], 7);
}

TEST_F(SqlMigrations, DownMigrationsAreNeverApplied) {
  auto list = first(1);
  list.push_back({2, "drop everything", "DROP TABLE prompts;", MigrationKind::down});
  // The down migration is skipped: only version 1 is recorded and prompts still exists.
  engine(list).load(kDatabaseAddress);
  EXPECT_EQ(query("SELECT count(*) AS n FROM _sql_migrations")[0]["n"], 1);
  EXPECT_FALSE(query("SELECT name FROM sqlite_master WHERE name = 'prompts'").empty());
}

TEST_F(SqlMigrations, OverlappingFirstLoadsMigrateOnceAndAllAnswer) {
  // Threads of one engine (the page's three loads at start) and two engines on one file (two processes).
  Engine shared = engine();
  Engine other = engine();
  // Even-numbered threads load through `shared`, odd-numbered ones through `other`. Each writes
  // only its own slot, so the vectors need no lock.
  std::vector<std::string> answers(6);
  std::vector<std::string> errors(6);
  {
    // Each jthread joins when this block ends, so every load has finished before the checks.
    std::vector<std::jthread> loads;
    for (int i = 0; i < 6; ++i)
      loads.emplace_back([&, i] {
        try {
          answers[i] = (i % 2 ? other : shared).load(kDatabaseAddress);
        } catch (const std::exception& error) {
          errors[i] = error.what();
        }
      });
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(errors[i], "");
    EXPECT_EQ(answers[i], kDatabaseAddress);
  }
  // Equal total and distinct counts of 7 mean no version was recorded twice.
  EXPECT_EQ(query("SELECT count(*) AS n, count(DISTINCT version) AS d FROM _sql_migrations")[0],
            Json::parse(R"({"n": 7, "d": 7})"));
}

class SqlSchema : public SqlMigrations {
 protected:
  // Base-class members are set up first, so `folder` is ready when this engine is built.
  Engine db = engine();
  // Every schema test starts from a fully migrated file.
  void SetUp() override { db.load(kDatabaseAddress); }
  Json run(const std::string& sql, Json values = Json::array()) { return db.execute(kDatabaseAddress, sql, values); }
  Json select(const std::string& sql, Json values = Json::array()) { return db.select(kDatabaseAddress, sql, values); }
  // Only the columns with no default are given; the rest take their defaults.
  void add_prompt(const std::string& id) {
    run("INSERT INTO prompts (id, title, content, tags, created_at, updated_at) VALUES (?, 't', 'c', '[]', 1, 1)",
        Json::array({id}));
  }
  void add_history(const std::string& id, const std::string& prompt) {
    run("INSERT INTO prompt_history (id, prompt_id, title, content, saved_at) VALUES (?, ?, 't', 'c', 1)",
        Json::array({id, prompt}));
  }
};

TEST_F(SqlSchema, DeletingAPromptDeletesItsHistory) {
  add_prompt("keep");
  add_prompt("gone");
  add_history("k1", "keep");
  for (int i = 0; i < 5; ++i) add_history("h" + std::to_string(i), "gone");
  // The five history rows go by cascade, yet rowsAffected counts only the one prompt deleted.
  EXPECT_EQ(run("DELETE FROM prompts WHERE id = ?", Json::array({"gone"}))["rowsAffected"], 1);
  EXPECT_EQ(select("SELECT id FROM prompt_history"), Json::parse(R"([{"id":"k1"}])"));
}

TEST_F(SqlSchema, HistoryOfAnUnknownPromptFailsOnTheForeignKey) {
  try {
    add_history("h", "nobody");
    FAIL() << "the row was stored";
  } catch (const SqlError& error) {
    // The engine's connection enforces foreign keys, so the insert fails rather than storing an
    // orphan row.
    EXPECT_STREQ(error.what(), "FOREIGN KEY constraint failed");
  }
}

TEST_F(SqlSchema, SnippetNamesAreUniqueExactly) {
  const std::string insert =
      "INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES (?, ?, 'x', 1, 1)";
  run(insert, Json::array({"a", "Sig"}));
  // "sig" differs from "Sig" only in case and is accepted, so the unique check is case-sensitive.
  run(insert, Json::array({"b", "sig"}));
  try {
    run(insert, Json::array({"c", "Sig"}));
    FAIL() << "the duplicate name was stored";
  } catch (const SqlError& error) {
    EXPECT_STREQ(error.what(), "UNIQUE constraint failed: snippets.name");
  }
  EXPECT_EQ(select("SELECT count(*) AS n FROM snippets")[0]["n"], 2);
}

TEST_F(SqlSchema, DefaultsOfAMinimalRow) {
  add_prompt("p");
  Json row = select("SELECT tags, usage_count, last_used_at, is_pinned, category, optional_blocks FROM prompts")[0];
  EXPECT_EQ(row, Json::parse(R"({"tags":"[]","usage_count":0,"last_used_at":null,"is_pinned":0,"category":null,
                                 "optional_blocks":"[]"})"));
}

}  // namespace
