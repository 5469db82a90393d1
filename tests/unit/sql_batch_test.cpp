// `sql.execute_batch`: a list of changes lands whole or not at all: a failing statement anywhere,
// malformed arguments, and a program killed (SIGKILL) in the middle of a large batch.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "core/service.hpp"
#include "migrations.hpp"
#include "sql/connection.hpp"
#include "sql/engine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillora::platform::sql;
using quillora::kDatabaseAddress;
using quillora::platform::Args;

// The address every test loads in SetUp and passes with each command; other tests show that the
// engine keeps an address's database as that name inside the engine's folder.
constexpr const char* kDb = "sqlite:test.db";

// mkdtemp replaces the trailing XXXXXX with unique characters and creates the directory, so
// parallel runs and repeated fixtures never share a database; pattern.data() is writable, which
// mkdtemp needs.
fs::path temporary_folder(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  return mkdtemp(pattern.data());
}

// One batch statement as the page sends it, an object with "query" and "values"; passing the id
// "taken" collides with the row SetUp writes and fails on UNIQUE, and a null value fails on NOT
// NULL.
Json insert(const Json& id, const Json& value = "v") {
  return {{"query", "INSERT INTO t (id, v) VALUES (?, ?)"}, {"values", Json::array({id, value})}};
}

// Members are initialised in declaration order, so folder exists before engine is built on it;
// each test gets its own folder and an engine with no migrations.
class SqlBatch : public ::testing::Test {
 protected:
  fs::path folder = temporary_folder("sql-batch");
  Engine engine{folder, MigrationSets{}};

  // Every test compares against this one row ('taken', 'old'): finding it alone and unchanged
  // proves that a refused batch wrote nothing.
  void SetUp() override {
    engine.load(kDb);
    engine.execute(kDb, "CREATE TABLE t (id TEXT PRIMARY KEY, v TEXT NOT NULL)", Json::array());
    engine.execute(kDb, "INSERT INTO t (id, v) VALUES ('taken', 'old')", Json::array());
  }
  // The engine is closed before its folder is removed, so no open connection still holds the
  // database files being deleted.
  void TearDown() override {
    engine.close(std::nullopt);
    fs::remove_all(folder);
  }

  // Goes through handle with the "execute_batch" operation, the same route a page command takes,
  // and returns the array of per-statement answers.
  Json batch(const Json& statements) {
    return engine.handle("execute_batch", Args({{"db", kDb}, {"statements", statements}}));
  }
  // Returns the exception text so tests can compare the exact message; a batch that succeeds
  // yields "(no error)", which never matches an expected error and so fails the comparison.
  std::string error_of(const Json& args) {
    try {
      engine.handle("execute_batch", Args(args));
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  }
  // Ordered by id so the comparison with a fixed JSON array does not depend on storage order.
  Json rows() { return engine.select(kDb, "SELECT id, v FROM t ORDER BY id", Json::array()); }
};

// 'taken' holds rowid 1, so the inserts answer lastInsertId 2 and 3; the UPDATE touches all 3 rows
// and the DELETE none, and neither changes lastInsertId, which stays 3.
TEST_F(SqlBatch, AnswersEveryStatementInOrder) {
  const Json answers = batch(Json::array({
      insert("a"),
      insert("b"),
      {{"query", "UPDATE t SET v = 'new'"}},  // no values: none needed
      {{"query", "DELETE FROM t WHERE id = ?"}, {"values", {"nobody"}}},
  }));
  EXPECT_EQ(answers, Json::parse(R"([{"rowsAffected":1,"lastInsertId":2},{"rowsAffected":1,"lastInsertId":3},
                                     {"rowsAffected":3,"lastInsertId":3},{"rowsAffected":0,"lastInsertId":3}])"));
  EXPECT_EQ(rows(), Json::parse(R"([{"id":"a","v":"new"},{"id":"b","v":"new"},{"id":"taken","v":"new"}])"));
  // An empty batch is valid and answers an empty array.
  EXPECT_EQ(batch(Json::array()), Json::array());
}

TEST_F(SqlBatch, AFailingStatementAnywhereRollsEverythingBack) {
  // The colliding insert is moved to positions 0, 1 and 2; the error names it 1-based, so failing
  // = 0 gives "statement 1: ...", and inserts before it in the same batch must be undone too.
  for (std::size_t failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE("failing statement " + std::to_string(failing + 1));
    Json statements = Json::array({insert("x1"), insert("x2"), insert("x3")});
    statements[failing] = insert("taken");
    EXPECT_EQ(error_of({{"db", kDb}, {"statements", statements}}),
              "statement " + std::to_string(failing + 1) + ": UNIQUE constraint failed: t.id");
    EXPECT_EQ(rows(), Json::parse(R"([{"id":"taken","v":"old"}])"));
  }
  // The transaction was closed: the next batch and a plain change both work.
  EXPECT_EQ(batch(Json::array({insert("y")})).size(), 1u);
  // A plain execute outside any batch succeeds, showing the failed batches left no transaction
  // open; the rows are then taken, y and z, hence 3.
  engine.execute(kDb, "INSERT INTO t (id, v) VALUES ('z', 'v')", Json::array());
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(SqlBatch, BadArgumentsAndStatementsWriteNothing) {
  struct Case {
    Json args;
    const char* error;
  };
  // Each case puts this valid insert first, so a partly applied batch would show up as an extra
  // row "new".
  const Json good = insert("new");
  const Case cases[] = {
      {{{"db", kDb}}, "Missing argument \"statements\" (array)"},
      {{{"db", kDb}, {"statements", "INSERT"}}, "Argument \"statements\" must be an array"},
      {{{"db", "sqlite:other.db"}, {"statements", {good}}}, "Database sqlite:other.db is not loaded"},
      {{{"db", kDb}, {"statements", {good, "INSERT INTO t VALUES (1, 2)"}}},
       "statement 2: must be an object with \"query\" and \"values\""},
      {{{"db", kDb}, {"statements", {good, {{"values", Json::array()}}}}}, "statement 2: \"query\" must be text"},
      {{{"db", kDb}, {"statements", {good, {{"query", "SELECT 1"}, {"values", "x"}}}}},
       "statement 2: \"values\" must be an array"},
      {{{"db", kDb}, {"statements", {good, insert("o", Json::object())}}},
       "statement 2: Parameter 2 must be null, a boolean, a number or text"},
      {{{"db", kDb}, {"statements", {good, {{"query", "INSERT INTO t VALUES (?, ?)"}, {"values", {1}}}}}},
       "statement 2: The statement takes 2 parameter(s) but 1 were given"},
      {{{"db", kDb}, {"statements", {good, {{"query", "DELETE FROM t; DELETE FROM t"}}}}},
       "statement 2: Only one statement per call is allowed"},
      {{{"db", kDb}, {"statements", {good, {{"query", "INSRT INTO t VALUES (1, 2)"}}}}},
       "statement 2: near \"INSRT\": syntax error"},
      {{{"db", kDb}, {"statements", {good, insert("n", nullptr)}}}, "statement 2: NOT NULL constraint failed: t.v"},
  };
  // After every refusal, whether of arguments, a statement's shape or SQLite itself, only the
  // original row may remain.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(error_of(c.args), c.error);
    EXPECT_EQ(rows(), Json::parse(R"([{"id":"taken","v":"old"}])"));
  }
}

// Leading blanks, lower case and leading comments do not hide a transaction statement; it sits
// second so the first insert would be visible if the batch had been committed early.
TEST_F(SqlBatch, StatementsThatEndTheTransactionEarlyAreRefused) {
  for (const char* query :
       {"COMMIT", "end", "  rollback", "BEGIN", "SAVEPOINT s", "RELEASE s", "-- note\nCOMMIT", "/* note */ Commit"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(error_of({{"db", kDb}, {"statements", {insert("new"), {{"query", query}}, insert("later")}}}),
              "statement 2: a batch runs in its own transaction and cannot begin or end one");
    EXPECT_EQ(rows().size(), 1u);
  }
  // Words that merely start like one are ordinary statements.
  EXPECT_EQ(error_of({{"db", kDb}, {"statements", {{{"query", "ENDING"}}}}}),
            "statement 1: near \"ENDING\": syntax error");
}

// ---------------------------------------------------------------------------------------------------
// A batch writer killed at a given moment.

constexpr int kBefore = 10;
// 100,000 inserts of 500-byte content are at least 50 MB of text, enough for the write-ahead log
// to grow well past the 16 MiB threshold the wal_deep case waits for.
constexpr int kBatch = 100'000;

// Writes `kBefore` prompts, says "started" (byte 's') on `out`, runs one batch of `kBatch` inserts, says
// "done" (byte 'd'), then waits to be killed.
[[noreturn]] void run_batch_writer(const fs::path& folder, int out) {
  // Any exception ends the child with _exit(2) so it never unwinds back into the test framework's
  // copy of the parent; _exit(3) marks a failed pipe write.
  try {
    // This engine runs the application's migrations on kDatabaseAddress, so the prompts table
    // exists.
    Engine engine(folder, MigrationSets{{kDatabaseAddress, quillora::database_migrations()}});
    engine.load(kDatabaseAddress);
    // Builds count inserts with ids p<from> onward and created_at and updated_at both set to the
    // running number.
    auto prompts = [](int from, int count) {
      const std::string content(500, 'x');
      Json statements = Json::array();
      for (int i = from; i < from + count; ++i)
        statements.push_back(
            {{"query",
              "INSERT INTO prompts (id, title, content, tags, created_at, updated_at) VALUES (?, ?, ?, '[]', ?, ?)"},
             {"values", {"p" + std::to_string(i), "title", content, i, i}}});
      return statements;
    };
    // These kBefore prompts are committed before "started" is sent, so they must survive a kill at
    // any point.
    engine.execute_batch(kDatabaseAddress, prompts(0, kBefore));
    // The batch is built before 's' is written, so the parent's kill points fall while the batch
    // runs, not while its JSON is made.
    const Json batch = prompts(kBefore, kBatch);
    if (write(out, "s", 1) != 1) _exit(3);
    engine.execute_batch(kDatabaseAddress, batch);
    if (write(out, "d", 1) != 1) _exit(3);
    // Waits here for the parent's SIGKILL, so the parent's WIFSIGNALED check holds even when the
    // batch finished.
    pause();
    _exit(0);
  } catch (...) {
    _exit(2);
  }
}

// Where the parent kills the writer: as soon as it starts, once the log file grows at all, once it
// has grown more than 16 MiB, or only after the 'd' answer.
enum class KillAt { start, wal_grows, wal_deep, answered };

class SqlBatchKill : public ::testing::TestWithParam<KillAt> {};

// Whether a byte has arrived on `fd` within `ms` milliseconds.
bool readable(int fd, int ms) {
  // poll returns the number of descriptors with events, so 1 means the pipe has data or was closed
  // within ms milliseconds.
  pollfd watch{fd, POLLIN, 0};
  return poll(&watch, 1, ms) == 1;
}

TEST_P(SqlBatchKill, LeavesTheLibraryBeforeOrAfterNeverBetween) {
  const fs::path folder = temporary_folder("sql-batch-kill");
  int pipe_ends[2];
  // The child closes the read end and the parent the write end, so each side holds only its own
  // end of the pipe.
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(pipe_ends[0]);
    run_batch_writer(folder, pipe_ends[1]);
  }
  close(pipe_ends[1]);

  char said = 0;
  // Blocks until the child has committed the first kBefore prompts and is about to run the batch.
  ASSERT_EQ(read(pipe_ends[0], &said, 1), 1);
  ASSERT_EQ(said, 's');
  const fs::path wal = folder / "quillora.db-wal";
  std::error_code error;
  // The error_code overload keeps a missing log file from throwing.
  const auto wal_at_start = fs::file_size(wal, error);
  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every millisecond: it ends on 'd', on the chosen log growth or after 60 seconds;
  // KillAt::start skips the loop and kills at once.
  while (GetParam() != KillAt::start && std::chrono::steady_clock::now() < deadline) {
    if (readable(pipe_ends[0], 1)) {
      answered = read(pipe_ends[0], &said, 1) == 1 && said == 'd';
      break;
    }
    const auto size = fs::file_size(wal, error);
    if (GetParam() == KillAt::wal_grows && size > wal_at_start) break;
    // 16u << 20 is 16,777,216 bytes beyond the size at the start.
    if (GetParam() == KillAt::wal_deep && size > wal_at_start + (16u << 20)) break;
  }
  kill(writer, SIGKILL);
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
  // A 'd' written after the loop ended but before the kill is still in the pipe; a 0 ms poll picks
  // it up without blocking.
  if (!answered && readable(pipe_ends[0], 0)) answered = read(pipe_ends[0], &said, 1) == 1 && said == 'd';
  close(pipe_ends[0]);
  // Killing after the answer must find the whole batch stored; the other timed cases must not have
  // seen 'd', or the kill came too late to test an interrupted batch.
  if (GetParam() == KillAt::answered) {
    ASSERT_TRUE(answered) << "the batch did not finish within a minute";
  } else if (GetParam() != KillAt::start) {
    EXPECT_FALSE(answered) << "the kill came after the batch: this case tests nothing";
  }

  {
    // A fresh connection on the file, scoped so it closes before the folder is removed.
    Connection connection(folder / "quillora.db");
    EXPECT_EQ(connection.select("PRAGMA integrity_check", Json::array()), Json::parse(R"([{"integrity_check":"ok"}])"));
    const auto count = connection.select("SELECT count(*) AS n FROM prompts", Json::array())[0]["n"].get<int>();
    if (answered) {
      EXPECT_EQ(count, kBefore + kBatch);
    } else {
      // All or nothing: either 10 prompts or 100,010, never a count in between.
      EXPECT_TRUE(count == kBefore || count == kBefore + kBatch) << count << " prompts";
    }
  }
  fs::remove_all(folder);
}

// Gives each kill point a readable test name instead of a number.
INSTANTIATE_TEST_SUITE_P(KillPoints, SqlBatchKill,
                         ::testing::Values(KillAt::start, KillAt::wal_grows, KillAt::wal_deep, KillAt::answered),
                         [](const auto& info) {
                           switch (info.param) {
                             case KillAt::start: return "AtTheStart";
                             case KillAt::wal_grows: return "WhenTheLogGrows";
                             case KillAt::wal_deep: return "DeepIntoTheLog";
                             default: return "AfterTheAnswer";
                           }
                         });

}  // namespace
