// The SQL service's contract with the page: addresses, parameter binding, row shapes, one statement
// per call, SQLite's own error texts, and the settings of every connection. Commands run as the page's
// do, answered as the text that crosses the bridge.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "core/service.hpp"
#include "sql/engine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillora::platform::sql;
using quillora::platform::answer_text;
using quillora::platform::Args;
using quillora::platform::ArgumentError;
using quillora::platform::Reply;

constexpr const char* kDb = "sqlite:test.db";

// engine is held by pointer so TearDown can destroy it before deleting the folder its database
// lives in.
class SqlBinding : public ::testing::Test {
 protected:
  fs::path folder;
  std::unique_ptr<Engine> engine;

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sql-binding-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    engine = std::make_unique<Engine>(folder, MigrationSets{});
    engine->load(kDb);
    // The column v has no declared type, so SQLite stores each value with the type it was bound
    // as, which typeof() then reports.
    engine->execute(kDb, "CREATE TABLE t (v)", Json::array());
  }
  void TearDown() override {
    engine.reset();
    fs::remove_all(folder);
  }
  // answer returns the text that crosses the bridge; parsing it back tests what the page receives,
  // not an in-memory Json.
  Json command(std::string_view operation, const Json& args) {
    return Json::parse(engine->answer(operation, Args(args)));
  }
  // Returns the exception text, or "(no error)" when the command succeeds.
  std::string error_of(std::string_view operation, const Json& args) {
    try {
      command(operation, args);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  }
};

TEST_F(SqlBinding, ValuesBindByPositionAndComeBackTyped) {
  struct Case {
    Json value;
    const char* type;  // typeof() as SQLite stored it
    Json read_back;
  };
  // Booleans are stored as integers 1 and 0; -9007199254740993 lies beyond 2^53 =
  // 9007199254740992, so a double cannot hold it and reading it back unchanged shows 64-bit
  // integers pass through exactly.
  const Case cases[] = {
      {nullptr, "null", nullptr},
      {true, "integer", 1},
      {false, "integer", 0},
      {42, "integer", 42},
      {-9007199254740993LL, "integer", -9007199254740993LL},
      {2.5, "real", 2.5},
      {"text with 'quotes' and ? marks", "text", "text with 'quotes' and ? marks"},
      {"", "text", ""},
      {"naïve ☕", "text", "naïve ☕"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    // Clearing the table first leaves exactly one row per case.
    command("execute", {{"db", kDb}, {"query", "DELETE FROM t"}});
    command("execute", {{"db", kDb}, {"query", "INSERT INTO t (v) VALUES (?)"}, {"values", Json::array({c.value})}});
    Json rows = command("select", {{"db", kDb}, {"query", "SELECT v, typeof(v) AS type FROM t"}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["type"], c.type);
    EXPECT_EQ(rows[0]["v"], c.read_back);
  }
}

TEST_F(SqlBinding, SeveralParametersKeepTheirOrder) {
  // Values bind in order: ? || ? joins the third and fourth, "y" and "z", into "yz".
  Json rows = command(
      "select",
      {{"db", kDb}, {"query", "SELECT ? AS a, ? AS b, ? || ? AS c"}, {"values", Json::array({"x", 2, "y", "z"})}});
  EXPECT_EQ(rows, Json::parse(R"([{"a":"x","b":2,"c":"yz"}])"));
}

TEST_F(SqlBinding, RefusedInput) {
  struct Case {
    const char* name;
    const char* operation;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"object value",
       "execute",
       {{"db", kDb}, {"query", "INSERT INTO t VALUES (?)"}, {"values", Json::array({Json::object()})}},
       "Parameter 1 must be null, a boolean, a number or text"},
      {"array value",
       "execute",
       {{"db", kDb}, {"query", "INSERT INTO t VALUES (?)"}, {"values", Json::array({Json::array({1})})}},
       "Parameter 1 must be null, a boolean, a number or text"},
      {"too many values",
       "select",
       {{"db", kDb}, {"query", "SELECT ?"}, {"values", Json::array({1, 2})}},
       "The statement takes 1 parameter(s) but 2 were given"},
      {"too few values",
       "select",
       {{"db", kDb}, {"query", "SELECT ?, ?"}, {"values", Json::array({1})}},
       "The statement takes 2 parameter(s) but 1 were given"},
      {"two statements",
       "execute",
       {{"db", kDb}, {"query", "DELETE FROM t; DROP TABLE t"}},
       "Only one statement per call is allowed"},
      {"empty query", "select", {{"db", kDb}, {"query", "  -- nothing"}}, "The query holds no statement"},
      {"syntax", "select", {{"db", kDb}, {"query", "SELEC 1"}}, "near \"SELEC\": syntax error"},
      {"unknown table", "select", {{"db", kDb}, {"query", "SELECT * FROM nowhere"}}, "no such table: nowhere"},
      {"not loaded",
       "select",
       {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}},
       "Database sqlite:other.db is not loaded"},
      {"values not a list",
       "select",
       {{"db", kDb}, {"query", "SELECT 1"}, {"values", "x"}},
       "Argument \"values\" must be an array"},
      {"missing query", "execute", {{"db", kDb}}, "Missing argument \"query\" (text)"},
      {"attach",
       "execute",
       {{"db", kDb}, {"query", "ATTACH DATABASE '/tmp/elsewhere.db' AS other"}},
       "ATTACH, DETACH and VACUUM INTO are not allowed: a database is named by its address only"},
      {"unknown operation", "drop", {{"db", kDb}}, "Command sql.drop is not available"},
  };
  // Each refusal must come with its exact message; the name identifies a failing case.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.operation, c.args), c.error) << c.name;
  // Trailing blanks and comments after the one statement are fine.
  EXPECT_EQ(command("select", {{"db", kDb}, {"query", "SELECT 1 AS one;  -- done\n"}}), Json::parse(R"([{"one":1}])"));
}

TEST_F(SqlBinding, AddressesNameOnlyPlainFilesInTheFolder) {
  // Only "sqlite:" followed by a plain file name is accepted; parent steps, absolute paths,
  // subfolders, hidden names, :memory:, URI forms, backslashes and other schemes are refused.
  const std::pair<const char*, bool> cases[] = {
      {"sqlite:quillora.db", true},
      {"sqlite:a_b-c.2.db", true},
      {"sqlite:", false},
      {"sqlite:../x.db", false},
      {"sqlite:/etc/passwd", false},
      {"sqlite:sub/x.db", false},
      {"sqlite:..", false},
      {"sqlite:.hidden", false},
      {"sqlite::memory:", false},
      {"quillora.db", false},
      {"postgres:x", false},
      {"sqlite:a\\b.db", false},
      {"sqlite:file:x.db?mode=memory", false},
  };
  for (const auto& [address, accepted] : cases) {
    // Checks both the static file_name and the load command, which must report a refused address
    // as invalid.
    EXPECT_EQ(Engine::file_name(address).has_value(), accepted) << address;
    if (!accepted) {
      EXPECT_NE(error_of("load", {{"db", address}}).find("Invalid database address"), std::string::npos);
    }
  }
  // load answers its own address and creates the file inside the folder, never beside it.
  EXPECT_EQ(command("load", {{"db", "sqlite:a_b-c.2.db"}}), "sqlite:a_b-c.2.db");
  EXPECT_TRUE(fs::exists(folder / "a_b-c.2.db"));
  EXPECT_FALSE(fs::exists(folder.parent_path() / "x.db"));
}

TEST_F(SqlBinding, ExecuteAnswersRowsAffectedAndLastInsertId) {
  Json first = command("execute", {{"db", kDb}, {"query", "INSERT INTO t (v) VALUES (?)"}, {"values", {"a"}}});
  Json second = command("execute", {{"db", kDb}, {"query", "INSERT INTO t (v) VALUES (?)"}, {"values", {"b"}}});
  EXPECT_EQ(first["rowsAffected"], 1);
  // Consecutive inserts into t give consecutive lastInsertId values.
  EXPECT_EQ(second["lastInsertId"].get<std::int64_t>(), first["lastInsertId"].get<std::int64_t>() + 1);
  EXPECT_EQ(command("execute", {{"db", kDb}, {"query", "UPDATE t SET v = 'z'"}})["rowsAffected"], 2);
  // A change that matches nothing succeeds with 0, not with the previous statement's count.
  EXPECT_EQ(command("execute", {{"db", kDb}, {"query", "UPDATE t SET v = 'z' WHERE v = 'nothing'"}})["rowsAffected"],
            0);
  // A statement that changes no rows answers 0.
  EXPECT_EQ(command("execute", {{"db", kDb}, {"query", "CREATE INDEX i ON t(v)"}})["rowsAffected"], 0);
}

TEST_F(SqlBinding, EveryConnectionHasTheSameSettings) {
  Json settings = command(
      "select",
      {{"db", kDb},
       {"query",
        "SELECT (SELECT foreign_keys FROM pragma_foreign_keys) AS fk, "
        "(SELECT recursive_triggers FROM pragma_recursive_triggers) AS rt, "
        "(SELECT journal_mode FROM pragma_journal_mode) AS jm, (SELECT synchronous FROM pragma_synchronous) AS sync"}});
  // SQLite reports synchronous as a number: 2 is FULL.
  EXPECT_EQ(settings, Json::parse(R"([{"fk":1,"rt":0,"jm":"wal","sync":2}])"));
}

TEST_F(SqlBinding, CloseEndsQueriesUntilTheNextLoad) {
  // The first close answers true; a second, with nothing open, answers false.
  EXPECT_EQ(command("close", {{"db", kDb}}), true);
  EXPECT_EQ(command("close", {{"db", kDb}}), false);
  EXPECT_EQ(error_of("select", {{"db", kDb}, {"query", "SELECT 1"}}), "Database sqlite:test.db is not loaded");
  command("load", {{"db", kDb}});
  // Reloading reopens the same file, so table t is still there, empty.
  EXPECT_EQ(command("select", {{"db", kDb}, {"query", "SELECT count(*) AS n FROM t"}}), Json::parse(R"([{"n":0}])"));
}

// Compares the text answer writes directly with the same rows built as Json by handle and turned
// to text by answer_text; the queries cover 64-bit integer limits, -0.0 and exponents, escapes and
// control characters, invalid UTF-8, blobs, quoted and duplicate column names, no rows and 50
// rows.
TEST_F(SqlBinding, RowsAreWrittenAsTheirJsonDocumentWouldBe) {
  // Each query's rows written straight to text, against the same rows as a JSON document.
  const char* queries[] = {
      "SELECT 0 AS i, -9223372036854775808 AS min, 9223372036854775807 AS max",
      "SELECT 0.1 AS a, 1e300 AS b, -0.0 AS c, 1.0 AS d, 3.0e-5 AS e, 2.5 AS f",
      "SELECT NULL AS n, '' AS empty, 'say \"hi\" \\ /' AS quoted, char(1, 9, 10, 31, 127) AS controls",
      "SELECT 'naïve ☕ 😀' AS unicode, CAST(X'61FF62' AS TEXT) AS invalid, CAST(X'E282' AS TEXT) AS cut",
      "SELECT X'00FF10' AS blob, zeroblob(0) AS empty_blob",
      "SELECT 1 AS \"say \"\"hi\"\"\", 2 AS \"tab\tkey\", 3 AS \"é\"",
      "SELECT 1 AS a, 2 AS a",  // the last one wins, as in the page's JSON.parse
      "SELECT 1 AS one WHERE 0",
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 50) SELECT x, printf('%.*c', x, 'y') AS t "
      "FROM c",
  };
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    const Json args = {{"db", kDb}, {"query", query}};
    EXPECT_EQ(Json::parse(engine->answer("select", Args(args))),
              Json::parse(answer_text(engine->handle("select", Args(args)))));
  }
}

TEST_F(SqlBinding, ALongSelectGoesInPiecesOfWholeRowsAsItIsRead) {
  // 3000 rows, each holding a character repeated 1000 times, make an answer too long to send in
  // one piece.
  const Json args = {{"db", kDb},
                     {"query",
                      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 3000) "
                      "SELECT x, printf('%.*c', 1000, 'é') AS t FROM c"}};
  std::vector<std::string> pieces;
  // With a callback, answer hands over finished pieces and returns what remains; each piece is at
  // most Reply::kPieceBytes and ends on a whole row.
  const std::string rest =
      engine->answer("select", Args(args), [&](std::string piece) { pieces.push_back(std::move(piece)); });
  ASSERT_GE(pieces.size(), 2u);
  std::string joined;
  for (const std::string& piece : pieces) {
    EXPECT_LE(piece.size(), Reply::kPieceBytes);
    EXPECT_EQ(piece.back(), '}') << "a piece ends with a row";
    joined += piece;
  }
  // The rest continues after the last piece's row, so it starts with a comma before the next row.
  EXPECT_EQ(rest.substr(0, 2), ",{");
  // Pieces followed by the rest must equal the answer given whole without a callback.
  EXPECT_EQ(joined + rest, engine->answer("select", Args(args)));
  // A short one is answered whole.
  pieces.clear();
  // An answer that fits in one piece is returned whole and the callback is never called.
  EXPECT_EQ(engine->answer("select", Args({{"db", kDb}, {"query", "SELECT 1 AS one"}}),
                           [&](std::string piece) { pieces.push_back(std::move(piece)); }),
            R"([{"one":1}])");
  EXPECT_TRUE(pieces.empty());
}

}  // namespace
