#include "sql/migrator.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quillora::platform::sql {
namespace {

using namespace std::string_literals;

// The checksum as selected (a BLOB reads as a binary value).
bool same_checksum(const Json& recorded, const Sha384& digest) {
  return recorded.is_binary() &&
         std::equal(recorded.get_binary().begin(), recorded.get_binary().end(), digest.begin(), digest.end());
}

std::string name(const Migration& migration) { return "migration " + std::to_string(migration.version); }

// Recorded versions and checksums, or refuses a half-applied one.
std::map<std::int64_t, Json> applied_versions(Connection& connection) {
  Json failed = connection.select("SELECT version FROM "s + kMigrationsTable + " WHERE success = 0 ORDER BY version",
                                  Json::array());
  if (!failed.empty())
    throw SqlError("migration " + std::to_string(failed[0]["version"].get<std::int64_t>()) +
                   " was left partially applied; the database must be repaired before it can be used");
  std::map<std::int64_t, Json> applied;
  for (const Json& row :
       connection.select("SELECT version, checksum FROM "s + kMigrationsTable + " ORDER BY version", Json::array()))
    applied.emplace(row["version"].get<std::int64_t>(), row["checksum"]);
  return applied;
}

void check_known(const std::map<std::int64_t, Json>& applied, const Migrations& migrations) {
  for (const auto& [version, checksum] : applied) {
    const Migration* found = nullptr;
    for (const Migration& migration : migrations)
      if (migration.version == version && migration.kind == MigrationKind::up) found = &migration;
    if (!found)
      throw SqlError("migration " + std::to_string(version) +
                     " was applied to this database but is unknown to this program (written by a newer version?)");
    if (!same_checksum(checksum, sha384(found->text)))
      throw SqlError(name(*found) + " was changed after it was applied (checksum mismatch)");
  }
}

// One migration in one transaction. Returns false when another connection recorded it first.
bool apply_one(Connection& connection, const Migration& migration, const Sha384& digest) {
  connection.run_script("BEGIN IMMEDIATE");
  try {
    Json recorded = connection.select("SELECT checksum FROM "s + kMigrationsTable + " WHERE version = ?",
                                      Json::array({migration.version}));
    if (!recorded.empty()) {
      connection.run_script("ROLLBACK");
      if (!same_checksum(recorded[0]["checksum"], digest))
        throw SqlError(name(migration) + " was changed after it was applied (checksum mismatch)");
      return false;
    }
    try {
      connection.run_script(migration.text);
    } catch (const SqlError& error) {
      throw SqlError(name(migration) + " failed: " + error.what());
    }
    // The checksum goes in as a BLOB through a hex literal built from our own digest.
    std::string hex;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::uint8_t byte : digest) {
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    connection.execute("INSERT INTO "s + kMigrationsTable +
                           " (version, description, success, checksum, execution_time) VALUES (?, ?, TRUE, X'" + hex +
                           "', -1)",
                       Json::array({migration.version, migration.description}));
    connection.run_script("COMMIT");
    return true;
  } catch (...) {
    try {
      connection.run_script("ROLLBACK");
    } catch (const SqlError&) {
      // Already rolled back (the ROLLBACK above, or SQLite ended the transaction itself).
    }
    throw;
  }
}

}  // namespace

void apply_migrations(Connection& connection, const Migrations& migrations) {
  // Our own statements: the page's restrictions (no PRAGMA synchronous changes, a time limit) are not
  // for them.
  Connection::Trusted trusted(connection);
  connection.run_script("CREATE TABLE IF NOT EXISTS "s + kMigrationsTable +
                        " ("
                        "version BIGINT PRIMARY KEY, "
                        "description TEXT NOT NULL, "
                        "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
                        "success BOOLEAN NOT NULL, "
                        "checksum BLOB NOT NULL, "
                        "execution_time BIGINT NOT NULL)");
  // Every refusal happens before the first change.
  const auto applied = applied_versions(connection);
  check_known(applied, migrations);

  // Commits during the run skip their own sync (each stays atomic in the WAL); the execution times,
  // written at the end with full sync, make every commit before them durable in one flush instead of
  // one flush per transaction.
  std::vector<std::pair<std::int64_t, std::int64_t>> timings;  // version, nanoseconds
  auto record_timings = [&] {
    connection.run_script("PRAGMA synchronous = FULL");
    if (timings.empty()) return;
    connection.run_script("BEGIN IMMEDIATE");
    for (const auto& [version, took] : timings)
      connection.execute("UPDATE "s + kMigrationsTable + " SET execution_time = ? WHERE version = ?",
                         Json::array({took, version}));
    connection.run_script("COMMIT");
  };
  connection.run_script("PRAGMA synchronous = NORMAL");
  try {
    for (const Migration& migration : migrations) {
      if (migration.kind != MigrationKind::up || applied.contains(migration.version)) continue;
      const auto started = std::chrono::steady_clock::now();
      if (!apply_one(connection, migration, sha384(migration.text))) continue;
      const auto took = std::chrono::steady_clock::now() - started;
      timings.emplace_back(migration.version, std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    }
  } catch (...) {
    // The versions applied before the failure stay applied: make them durable too.
    try {
      record_timings();
    } catch (const SqlError&) {
      try {
        connection.run_script("ROLLBACK");
      } catch (const SqlError&) {
        // No transaction was open.
      }
      connection.run_script("PRAGMA synchronous = FULL");
    }
    throw;
  }
  record_timings();
}

}  // namespace quillora::platform::sql
