#pragma once
// A schema migration as the SQL service applies it: identity, the text it runs, and its digest.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform::sql {

enum class MigrationKind { up, down };

struct Migration {
  std::int64_t version = 0;
  std::string description;
  std::string text;  // one or more statements, each ending with ";"
  MigrationKind kind = MigrationKind::up;
};

using Migrations = std::vector<Migration>;
// The migration list of each database address ("sqlite:<file>").
using MigrationSets = std::map<std::string, Migrations, std::less<>>;

using Sha384 = std::array<std::uint8_t, 48>;

// SHA-384 (FIPS 180-4) of `text`: the checksum recorded for an applied migration.
Sha384 sha384(std::string_view text);

}  // namespace quillora::platform::sql
