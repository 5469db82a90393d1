// What the page's SQL may not do, on a real database: reach memory or code (fts3_tokenizer), change
// durability or safety settings, name other files, run without end, or answer without bound.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "core/service.hpp"
#include "sql/engine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quillora::platform::sql;
using quillora::platform::answer_text;
using quillora::platform::Args;

// The address each test loads; its file is test.db in the fixture's folder, as the batch-stop test
// opens it directly.
constexpr const char* kDb = "sqlite:test.db";
// 1024 × 1024 = 1,048,576 bytes, the answer and value limit most tests use.
constexpr std::size_t kMiB = 1024 * 1024;

// Tests that need other limits call open again: it keeps the same folder and replaces the engine
// with one built with the new limits.
class SqlLimits : public ::testing::Test {
 protected:
  fs::path folder;
  std::unique_ptr<Engine> engine;

  // No time limit unless a test is about it: on a loaded machine any statement may pass a short one.
  void SetUp() override { open({0ms, kMiB}); }
  void TearDown() override {
    engine.reset();
    fs::remove_all(folder);
  }
  // StatementLimits takes the per-statement time limit first, with 0 ms meaning none, and the byte
  // limit that the error texts give as 1 MiB second.
  void open(StatementLimits limits) {
    if (folder.empty()) {
      std::string pattern = (fs::temp_directory_path() / "sql-limits-XXXXXX").string();
      folder = mkdtemp(pattern.data());
    }
    engine = std::make_unique<Engine>(folder, MigrationSets{}, limits);
    engine->load(kDb);
  }
  // Always sends "values", an empty array by default, as the page does.
  Json run(std::string_view operation, std::string_view query, const Json& values = Json::array()) {
    return engine->handle(operation, Args({{"db", kDb}, {"query", query}, {"values", values}}));
  }
  // Returns the exception text, or "(no error)" when the statement succeeds.
  std::string error_of(std::string_view operation, std::string_view query, const Json& values = Json::array()) {
    try {
      run(operation, query, values);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  }
  std::string batch_error(const Json& statements) {
    try {
      engine->handle("execute_batch", Args({{"db", kDb}, {"statements", statements}}));
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  }
  // One row with the four settings that must stay fixed whatever the page's SQL tries.
  Json settings() {
    return run("select",
               "SELECT (SELECT journal_mode FROM pragma_journal_mode) AS journal, "
               "(SELECT synchronous FROM pragma_synchronous) AS sync, "
               "(SELECT foreign_keys FROM pragma_foreign_keys) AS fk, "
               "(SELECT writable_schema FROM pragma_writable_schema) AS writable")[0];
  }
};

// One batch statement inserting a single value into t.
Json insert_into_t(const Json& value) { return {{"query", "INSERT INTO t VALUES (?)"}, {"values", {value}}}; }

// The recursive CTE has no LIMIT and count(*) must read every row, so the statement never ends on
// its own: only a time limit or stop() ends it.
constexpr const char* kRunaway =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c";

TEST_F(SqlLimits, MemoryCodeAndDurabilityAreOutOfReach) {
  struct Case {
    const char* operation;
    const char* query;
    const char* error;
  };
  // Calls that could reach memory or native code, weaken durability or foreign keys, or write
  // another file are refused by name before they run.
  const Case cases[] = {
      {"select", "SELECT fts3_tokenizer('simple') AS address", "The SQL function fts3_tokenizer is not allowed"},
      {"select", "SELECT fts3_tokenizer('x', X'0102030405060708')", "The SQL function fts3_tokenizer is not allowed"},
      {"select", "SELECT load_extension('libc.so.6')", "The SQL function load_extension is not allowed"},
      {"execute", "PRAGMA journal_mode=OFF", "PRAGMA journal_mode may be read but not changed"},
      {"execute", "PRAGMA main.synchronous = OFF", "PRAGMA synchronous may be read but not changed"},
      {"execute", "pragma SYNCHRONOUS = 0", "PRAGMA SYNCHRONOUS may be read but not changed"},
      {"execute", "PRAGMA writable_schema=ON", "PRAGMA writable_schema may be read but not changed"},
      {"execute", "PRAGMA foreign_keys = OFF", "PRAGMA foreign_keys may be read but not changed"},
      {"execute", "PRAGMA locking_mode = EXCLUSIVE", "PRAGMA locking_mode may be read but not changed"},
      {"execute", "ATTACH DATABASE '/tmp/quillora-elsewhere.db' AS other",
       "ATTACH, DETACH and VACUUM INTO are not allowed: a database is named by its address only"},
      {"execute", "VACUUM INTO '/tmp/quillora-copy.db'",
       "ATTACH, DETACH and VACUUM INTO are not allowed: a database is named by its address only"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.operation, c.query), c.error) << c.query;
  // VACUUM INTO was refused before it could create the copy.
  EXPECT_FALSE(fs::exists("/tmp/quillora-copy.db"));
  EXPECT_EQ(settings(), Json::parse(R"({"journal":"wal","sync":2,"fk":1,"writable":0})"));
  // With no tokenizer registered the table cannot use one: an error, not a jump to a chosen address.
  EXPECT_EQ(error_of("execute", "CREATE VIRTUAL TABLE v USING fts3(body, tokenize=x)"), "unknown tokenizer: x");
}

TEST_F(SqlLimits, PragmasMayBeReadAndAskedAboutATable) {
  run("execute", "CREATE TABLE t (a TEXT, b INTEGER)");
  EXPECT_EQ(run("select", "PRAGMA journal_mode"), Json::parse(R"([{"journal_mode":"wal"}])"));
  EXPECT_EQ(run("select", "PRAGMA integrity_check"), Json::parse(R"([{"integrity_check":"ok"}])"));
  EXPECT_EQ(run("select", "PRAGMA table_info(t)").size(), 2u);
  EXPECT_EQ(run("select", "SELECT name FROM pragma_table_info('t') ORDER BY cid"),
            Json::parse(R"([{"name":"a"},{"name":"b"}])"));
  // The built-in tokenizers still work.
  run("execute", "CREATE VIRTUAL TABLE notes USING fts3(body)");
  run("execute", "INSERT INTO notes (body) VALUES ('quick brown fox')");
  EXPECT_EQ(run("select", "SELECT count(*) AS n FROM notes WHERE body MATCH 'brown'"), Json::parse(R"([{"n":1}])"));
}

TEST_F(SqlLimits, ARunawayStatementIsStoppedAndTheNextOneRuns) {
  // A 200 ms limit; under 10 seconds in all shows the runaway was interrupted and did not just run
  // to some end.
  open({200ms, kMiB});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of("select", kRunaway), "The statement ran longer than the limit of 200 ms and was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The connection stays usable after a stopped statement.
  EXPECT_EQ(run("select", "SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
  // The limit is per statement: quick statements for longer than it, one after another, all run.
  const auto until = std::chrono::steady_clock::now() + 400ms;
  int count = 0;
  while (std::chrono::steady_clock::now() < until) {
    run("execute", "CREATE TABLE IF NOT EXISTS t (v)");
    ++count;
  }
  // More than one 400 ms worth of quick statements ran, so the 200 ms limit is measured per
  // statement, not over the connection's life.
  EXPECT_GT(count, 1);
}

TEST_F(SqlLimits, StoppingInterruptsTheRunningStatement) {
  open({0ms, SIZE_MAX});  // no time limit: only stop() ends it
  // The runaway runs on another thread while this one calls stop().
  auto runaway = std::async(std::launch::async, [this] { return error_of("select", kRunaway); });
  // Still running after 300 ms proves the statement had not ended before stop().
  ASSERT_EQ(runaway.wait_for(300ms), std::future_status::timeout) << "the statement ended on its own";
  engine->stop();
  ASSERT_EQ(runaway.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(runaway.get(), "The statement was stopped: the application is ending");
}

// The runaway is the batch's second statement, between two inserts.
TEST_F(SqlLimits, StoppingInterruptsARunningBatchAndNothingOfItStays) {
  open({0ms, SIZE_MAX});  // no time limit: only stop() ends it
  run("execute", "CREATE TABLE t (v)");
  const Json statements = Json::array({insert_into_t("first"),
                                       {{"query", std::string("INSERT INTO t SELECT n FROM (") + kRunaway + ")"}},
                                       insert_into_t("last")});
  auto batch = std::async(std::launch::async, [&] { return batch_error(statements); });
  ASSERT_EQ(batch.wait_for(300ms), std::future_status::timeout) << "the batch ended on its own";
  engine->stop();
  ASSERT_EQ(batch.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(batch.get(), "statement 2: The statement was stopped: the application is ending");
  // Destroying the engine first lets an independent connection read what was really committed: no
  // rows, so the first insert was undone along with the stopped one.
  engine.reset();
  Connection check(folder / "test.db");
  EXPECT_EQ(check.select("SELECT count(*) AS n FROM t", Json::array()), Json::parse(R"([{"n":0}])"));
}

// Each forbidden statement is placed second, between two valid inserts, so a batch that ran past
// the check or kept earlier work would show rows.
TEST_F(SqlLimits, EveryStatementOfABatchIsCheckedAndTimedOnItsOwn) {
  open({200ms, kMiB});
  run("execute", "CREATE TABLE t (v)");
  const std::pair<Json, std::string> cases[] = {
      {{{"query", "PRAGMA journal_mode=OFF"}}, "PRAGMA journal_mode may be read but not changed"},
      {{{"query", "SELECT fts3_tokenizer('simple')"}}, "The SQL function fts3_tokenizer is not allowed"},
      {{{"query", "ATTACH DATABASE '/tmp/quillora-batch-other.db' AS other"}},
       "ATTACH, DETACH and VACUUM INTO are not allowed: a database is named by its address only"},
      {{{"query", std::string("INSERT INTO t SELECT n FROM (") + kRunaway + ")"}},
       "The statement ran longer than the limit of 200 ms and was stopped"},
      {insert_into_t(std::string(kMiB + 1, 'x')), "string or blob too big (a text or blob may hold at most 1 MiB)"},
  };
  for (const auto& [statement, error] : cases) {
    EXPECT_EQ(batch_error(Json::array({insert_into_t("first"), statement, insert_into_t("last")})),
              "statement 2: " + error);
    // After every refusal the table is empty: nothing of the batch stays.
    EXPECT_EQ(run("select", "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])")) << error;
  }
  // The refused ATTACH in a batch created no file either.
  EXPECT_FALSE(fs::exists("/tmp/quillora-batch-other.db"));
  EXPECT_EQ(settings(), Json::parse(R"({"journal":"wal","sync":2,"fk":1,"writable":0})"));

  // The limit is per statement: a batch of quick ones that together outlast it runs whole.
  const Json quick = {{"query",
                       "INSERT INTO t SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                       "SELECT x + 1 FROM c LIMIT 20000) SELECT x FROM c)"}};
  const auto started = std::chrono::steady_clock::now();
  Json statements = Json::array();
  // 150 statements, each counting a 20,000-row CTE, that together must take longer than 200 ms
  // while each stays under it.
  for (int i = 0; i < 150; ++i) statements.push_back(quick);
  EXPECT_EQ(batch_error(statements), "(no error)");
  ASSERT_GT(std::chrono::steady_clock::now() - started, 200ms)
      << "the batch was quicker than the limit: this tests nothing";
  // All 150 inserts stayed, one row per statement.
  EXPECT_EQ(run("select", "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":150}])"));
}

TEST_F(SqlLimits, AnswersAndValuesAreBounded) {
  // With 10 s allowed, only the byte limit can stop the large select.
  open({10s, kMiB});  // the answer limit, not the time limit, must stop the long select on a loaded machine
  // No value may be built larger than an answer may be: zeroblob(1e9) fails at once.
  EXPECT_EQ(error_of("select", "SELECT zeroblob(1000000000) AS b"),
            "string or blob too big (a text or blob may hold at most 1 MiB)");
  EXPECT_EQ(error_of("execute", "CREATE TABLE t (v)"), "(no error)");
  // A bound parameter one byte over 1 MiB is refused like a value built in SQL.
  EXPECT_EQ(error_of("execute", "INSERT INTO t VALUES (?)", {std::string(kMiB + 1, 'x')}),
            "string or blob too big (a text or blob may hold at most 1 MiB)");
  // Many rows, each small: the answer stops at the limit.
  EXPECT_EQ(error_of("select",
                     "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100000) "
                     "SELECT printf('%020d', x) AS v FROM c"),
            "The answer is larger than the limit of 1 MiB");
  // Just below the limit: answered, and its text is within it.
  const Json rows = run("select", "SELECT zeroblob(700000) AS b");
  // 100,000 rows of a 20-digit text are each about 28 bytes as JSON, some 2.8 MB in all, so the
  // answer passes the limit. Here, 700,000 bytes as base64 are 933,336 characters, which with the
  // row around it stays under 1,048,576.
  ASSERT_TRUE(rows[0]["b"].is_binary());
  EXPECT_EQ(rows[0]["b"].get_binary().size(), 700000u);
  EXPECT_LE(answer_text(rows).size(), kMiB);
}

TEST_F(SqlLimits, BlobsComeBackAsBytes) {
  run("execute", "CREATE TABLE t (v)");
  run("execute", "INSERT INTO t VALUES (X'00FF10'), (zeroblob(0)), ('text')");
  const Json rows = run("select", "SELECT v FROM t ORDER BY rowid");
  // Blobs are written as an object whose "$bytes" holds the bytes in base64: three bytes become
  // four characters, an empty blob an empty string, and text stays text.
  EXPECT_EQ(answer_text(rows), R"([{"v":{"$bytes":"AP8Q"}},{"v":{"$bytes":""}},{"v":"text"}])");
}

TEST_F(SqlLimits, ADatabaseThatIsNotARegularFileIsRefusedWithoutWaiting) {
  fs::create_directory(folder / "folder.db");
  // A directory and a FIFO bearing database names; opening a FIFO for reading can block until a
  // writer appears, so the load runs on another thread.
  ASSERT_EQ(::mkfifo((folder / "fifo.db").c_str(), 0600), 0);
  for (const char* address : {"sqlite:folder.db", "sqlite:fifo.db"}) {
    auto load = std::async(std::launch::async, [&] {
      try {
        engine->load(address);
      } catch (const std::exception& error) {
        return std::string(error.what());
      }
      return std::string("(no error)");
    });
    // A load that has not finished within 5 seconds was waiting on the file instead of refusing
    // it.
    ASSERT_EQ(load.wait_for(5s), std::future_status::ready) << address << " blocked";
    EXPECT_NE(load.get().find("it is not a regular file"), std::string::npos) << address;
  }
}

}  // namespace
