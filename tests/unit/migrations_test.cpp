// The schema's migration texts are part of the database format: any changed byte makes existing
// libraries refuse to load. Checked against lengths and digests computed independently of this code.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "migrations.hpp"

namespace {

// Each digest byte becomes two lowercase hex digits, and the three-character buffer holds them
// plus the terminator. A 48-byte SHA-384 digest gives 96 characters.
std::string hex(const quillora::platform::sql::Sha384& digest) {
  std::string out;
  char byte[3];
  for (auto value : digest) {
    std::snprintf(byte, sizeof byte, "%02x", value);
    out += byte;
  }
  return out;
}

struct Expected {
  std::int64_t version;
  const char* description;
  std::size_t bytes;
  const char* sha384;
};

// The rows are in version order, 1 to 7, and row i is compared with migration i, so the migrations
// must come back in that same order.
const Expected kOracle[] = {
    {1, "create prompts table", 641,
     "2c16dacee4ea7ab1da08cf175f5d69e991f429f61f292f554d0e0efa5f52468fe571f5da7c7ca914662ad53df850de08"},
    {2, "add is_pinned and category fields", 347,
     "a86bd1c7facb319db0f885aceba943643ce0f9051342f30825543f44c5578d9c5b355f35bb4e129289ade789fe80b4c7"},
    {3, "add optional_blocks field", 104,
     "9fb021a65b5bfc03cb4a62aba87f0cca5033c05a3cbd1e7dda73422ce13dc35a14be387c2cd593fe2ecbe33712b72e76"},
    {4, "create prompt_history table", 770,
     "9919c01791d2b6dae7226b8c8602517720b36eec5833549d990c8c57a92752ab26135ed74ac91fa7186925e0036c01f7"},
    {5, "create folders table (optional feature)", 346,
     "59a7980ffbe8c92101bbf32de54ccf632b878ddfccf50c483101813b78de631edf0eb02aba93d59491461f589caa233b"},
    {6, "add publishing tracking fields", 266,
     "a8576628992759a438029c192260b8f752bed711db6ae393dd9c725653396d2d414fd8accf94378eb38ee6f52088d20f"},
    {7, "create snippets table", 620,
     "54789e497ada87aeb9e26d1fa1559229456192781f3757207f5d38bb4daf1cbd04f34cc7d2d6bbd9961e5b59097c6098"},
};

TEST(Migrations, TextsMatchTheRecordedFormatByteForByte) {
  const auto migrations = quillora::database_migrations();
  // The count is asserted first, which stops the test before the loop could index past the end of
  // kOracle when a migration is added or removed.
  ASSERT_EQ(migrations.size(), std::size(kOracle));
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    SCOPED_TRACE("version " + std::to_string(kOracle[i].version));
    EXPECT_EQ(migrations[i].version, kOracle[i].version);
    EXPECT_EQ(migrations[i].description, kOracle[i].description);
    // Every migration is expected to be of the up kind.
    EXPECT_EQ(migrations[i].kind, quillora::platform::sql::MigrationKind::up);
    // The length is checked on its own so that an added or removed byte shows up directly, while
    // the digest also catches edits that keep the length.
    EXPECT_EQ(migrations[i].text.size(), kOracle[i].bytes);
    EXPECT_EQ(hex(quillora::platform::sql::sha384(migrations[i].text)), kOracle[i].sha384);
  }
}

// Checking sha384 against a published vector shows that the recorded digests above are compared
// with standard SHA-384 output.
TEST(Migrations, DigestIsStandardSha384) {
  // FIPS 180-4 test vector "abc".
  EXPECT_EQ(hex(quillora::platform::sql::sha384("abc")),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
}

}  // namespace
