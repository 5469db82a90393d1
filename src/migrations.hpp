#pragma once
// The library's schema: the seven ordered migrations of "sqlite:quillora.db". Their texts are part of
// the database format (the SQL service stores each text's SHA-384): never edit one, only append.

#include "sql/migration.hpp"

namespace quillora {

inline constexpr const char* kDatabaseAddress = "sqlite:quillora.db";

// Versions 1 to 7, in order.
platform::sql::Migrations database_migrations();

}  // namespace quillora
