#pragma once
// Brings a database to the newest schema of a migration list, recording what it applied in the
// service's own table (`_sql_migrations`: version, description, installed_on, success, checksum,
// execution_time).

#include "sql/connection.hpp"
#include "sql/migration.hpp"

namespace quillora::platform::sql {

inline constexpr const char* kMigrationsTable = "_sql_migrations";

// Applies the pending migrations of `migrations`, each in its own transaction. Refuses, changing
// nothing, a database with a half-applied migration, an applied version the list lacks, or an applied
// text whose checksum differs; the SqlError names the version. Safe against another process migrating
// the same file at the same time.
void apply_migrations(Connection& connection, const Migrations& migrations);

}  // namespace quillora::platform::sql
