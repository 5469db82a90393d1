/*
 * Runs the storage layer against SQLite, and against PostgreSQL when a database URL is set,
 * through a parameterised fixture that opens a pool of four connections and migrates it up to a
 * chosen schema version. Migration tests open at an older version, insert rows in the old shape,
 * migrate to the latest version and check how those rows were rewritten. The other tests cover
 * size-budgeted pages, parameter binding, column lookup, rollback, rate-limit windows, key locks
 * and concurrent writes. A second fixture works on a bare SQLite file to check its permissions,
 * the checkpoint thread and the size of the write-ahead log.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/text.h"
#include "storage/database.h"
#include "storage/rate_limits.h"

using namespace quillora::storage;

// Runs on a real SQLite file; set QUILLORA_TEST_DATABASE_URL to run the same
// cases on a PostgreSQL database as well.
class StorageTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { open(); }

  // lastVersion caps the migrations applied; the default 1 << 30 lies above any version, so every
  // migration runs.
  void open(int lastVersion = 1 << 30) {
    if (GetParam() == "sqlite") {
      // The folder is named by process and test, so no two tests share a database file.
      dir_ = std::filesystem::temp_directory_path() / ("storage-" + std::to_string(::getpid()) + "-" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directories(dir_);
      pool_ = std::make_unique<Pool>(openSqlite((dir_ / "t.db").string()), 4);
    } else {
      const char* url = std::getenv("QUILLORA_TEST_DATABASE_URL");
      // Skips instead of failing; when this runs from SetUp, the test body is then not run.
      if (!url) GTEST_SKIP() << "QUILLORA_TEST_DATABASE_URL not set";
      pool_ = std::make_unique<Pool>(openPostgres(url), 4);
      // Dropping and recreating the public schema gives each PostgreSQL test an empty database, as
      // the fresh folder does for SQLite.
      pool_->acquire()->script("DROP SCHEMA public CASCADE; CREATE SCHEMA public;");
    }
    migrate(*pool_, lastVersion);
  }
  void TearDown() override {
    // The pool is closed before the folder is removed, so no connection still holds the file.
    pool_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::unique_ptr<Pool> pool_;
};

TEST_P(StorageTest, MigrationsAreVersionedAndRunOnce) {
  // Counts the rows that record applied migrations.
  const auto applied = [&] {
    return pool_->acquire()->query("SELECT COUNT(*) AS n FROM schema_migrations").at(0).integer("n");
  };
  EXPECT_EQ(schemaVersion(*pool_), latestSchemaVersion());
  const auto count = applied();
  migrate(*pool_);  // a second start changes nothing
  EXPECT_EQ(schemaVersion(*pool_), latestSchemaVersion());
  // An unchanged count shows that no migration was recorded twice.
  EXPECT_EQ(applied(), count);
}

TEST_P(StorageTest, SecondMigrationFoldsExistingRows) {
  // Starts again from a database migrated only to version 1, so the later migrations meet rows in
  // the old shape.
  pool_.reset();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
  open(1);
  {
    auto c = pool_->acquire();
    // The first two addresses differ only in the case of their first letter; the third has no
    // lower-case twin.
    for (const char* email : {"\u00c1na@example.com", "\u00e1na@example.com", "J\u00d3@example.com"})
      c->query("INSERT INTO users (id, email, created_at) VALUES ($1, $2, 1)",
               {std::string(email), std::string(email)});
    c->query(
        "INSERT INTO community_prompts (id, author_id, title, content, content_preview, tags, optional_blocks, "
        "created_at, updated_at) VALUES ('p', 'J\u00d3@example.com', 'A\u00c7\u00c3O', 'Some content', "
        "'Some content', '[\"AI\"]', '[]', 1, 1)");
    c->query("INSERT INTO rate_limits (bucket, window_start, hits) VALUES ('k', 1000, 3)");
  }
  migrate(*pool_);
  auto c = pool_->acquire();
  // search_text joins the lower-cased title, content and tag with a 0x1f byte between them;
  // tag_keys puts that byte before and after each lower-cased tag.
  auto row = c->query("SELECT search_text, tag_keys FROM community_prompts WHERE id = 'p'").at(0);
  EXPECT_EQ(row.text("search_text"),
            "a\u00e7\u00e3o\x1fsome content\x1f"
            "ai");
  EXPECT_EQ(row.text("tag_keys"),
            "\x1f"
            "ai\x1f");
  // A spelling taken already in lower case stays apart; nothing is merged.
  EXPECT_EQ(c->query("SELECT email FROM users WHERE id = 'J\u00d3@example.com'").at(0).text("email"),
            "j\u00f3@example.com");
  // Ána would fold to ána, which the second user already has, so this row keeps Ána.
  EXPECT_EQ(c->query("SELECT email FROM users WHERE id = '\u00c1na@example.com'").at(0).text("email"),
            "\u00c1na@example.com");
  // Old rows gain expires_at as window_start plus one hour in milliseconds: 1000 + 3,600,000.
  EXPECT_EQ(c->query("SELECT expires_at FROM rate_limits WHERE bucket = 'k'").at(0).integer("expires_at"),
            1000 + 3600 * 1000);
}

TEST_P(StorageTest, FourthMigrationCountsTeamPromptsAgain) {
  pool_.reset();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
  // Opens at version 3, so the fourth migration runs on the rows inserted below.
  open(3);
  {
    auto c = pool_->acquire();
    c->query("INSERT INTO users (id, email, created_at) VALUES ('u', 'u@x.io', 1)");
    // Counts that parallel deletes drove below zero, or left too high.
    c->query("INSERT INTO teams (id, name, owner_id, prompt_count, created_at) VALUES ('t1', 'A', 'u', -7, 1)");
    c->query("INSERT INTO teams (id, name, owner_id, prompt_count, created_at) VALUES ('t2', 'B', 'u', 9, 1)");
    for (const char* id : {"p1", "p2"})
      c->query(
          "INSERT INTO team_prompts (id, team_id, author_id, title, content, tags, optional_blocks, created_at) "
          "VALUES ($1, 't1', 'u', 'T', 'C', '[]', '[]', 1)",
          {std::string(id)});
    c->query(
        "INSERT INTO login_codes (id, email, code_hash, salt, expires_at, created_at) "
        "VALUES ('c', 'u@x.io', 'h', 's', 1, 1)");
  }
  migrate(*pool_);
  auto c = pool_->acquire();
  // Counts are recomputed from team_prompts: t1 holds two prompts whatever its stored -7, and t2
  // holds none despite its 9.
  EXPECT_EQ(c->query("SELECT prompt_count FROM teams WHERE id = 't1'").at(0).integer("prompt_count"), 2);
  EXPECT_EQ(c->query("SELECT prompt_count FROM teams WHERE id = 't2'").at(0).integer("prompt_count"), 0);
  // Login codes written before the migration get an empty client_key.
  EXPECT_EQ(c->query("SELECT client_key FROM login_codes WHERE id = 'c'").at(0).text("client_key"), "");
}

TEST_P(StorageTest, LibraryRecordsStoredBeforeTheCapsGetTheirSizes) {
  pool_.reset();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
  // The rows below are inserted without a bytes value, so the migration to the latest version has
  // to compute it.
  open(3);
  {
    auto c = pool_->acquire();
    c->script(
        "INSERT INTO users (id, email, created_at) VALUES ('u', 'u@example.com', 1);"
        "INSERT INTO teams (id, name, owner_id, created_at) VALUES ('t', 'T', 'u', 1);");
    // Sizes in bytes of UTF-8: "caf\u00e9" is 5.
    c->query(
        "INSERT INTO sync_prompts (user_id, local_id, id, title, content, tags, category, optional_blocks, "
        "is_pinned, usage_count, created_at, updated_at, device_id, stored_at) "
        "VALUES ('u', 'p1', 'i1', 'caf\u00e9', 'body', '[\"a\"]', NULL, '[]', 0, 0, 1, 1, 'd', 1)");
    c->query(
        "INSERT INTO sync_snippets (user_id, local_id, id, name, content, description, category, is_pinned, "
        "usage_count, created_at, updated_at, device_id, stored_at) "
        "VALUES ('u', 's1', 'i2', 'n', 'text', NULL, 'cat', 0, 0, 1, 1, 'd', 1)");
    c->query(
        "INSERT INTO team_prompts (id, team_id, author_id, title, content, tags, category, optional_blocks, "
        "created_at) VALUES ('tp', 't', 'u', 'Title', 'Content', '[]', 'C', '[]', 1)");
  }
  migrate(*pool_);
  auto c = pool_->acquire();
  // The sum of the counted text columns: a two-character key, "café" 5, "body" 4, ["a"] 5 and []
  // 2; the NULL category adds nothing.
  EXPECT_EQ(c->query("SELECT bytes FROM sync_prompts WHERE id = 'i1'").at(0).integer("bytes"), 2 + 5 + 4 + 5 + 2);
  // A two-character key, "n" 1, "text" 4 and "cat" 3; the NULL description adds nothing.
  EXPECT_EQ(c->query("SELECT bytes FROM sync_snippets WHERE id = 'i2'").at(0).integer("bytes"), 2 + 1 + 4 + 3);
  // "Title" 5, "Content" 7, "[]" 2, "C" 1 and "[]" 2.
  EXPECT_EQ(c->query("SELECT bytes FROM team_prompts WHERE id = 'tp'").at(0).integer("bytes"), 5 + 7 + 2 + 1 + 2);
}

TEST_P(StorageTest, APageTakesTheRowsThatFitItsBudget) {
  auto c = pool_->acquire();
  c->script("INSERT INTO users (id, email, created_at) VALUES ('u', 'u@example.com', 1)");
  // Row sizes in local_id order s0 to s3, written straight into the bytes column.
  const std::int64_t sizes[] = {300, 500, 200, 900};
  for (std::size_t i = 0; i < std::size(sizes); ++i)
    c->query(
        "INSERT INTO sync_snippets (user_id, local_id, id, name, content, is_pinned, usage_count, created_at, "
        "updated_at, device_id, stored_at, bytes) VALUES ('u', $1, $1, 'n', 'c', 0, 0, 1, 1, 'd', 1, $2)",
        {"s" + std::to_string(i), sizes[i]});
  const struct {
    std::int64_t budget;
    std::size_t listed;  // the LIMIT of the sizes' query
    std::size_t rows;
    // complete is false when the budget stopped the page, or when the size query returned as many
    // rows as its LIMIT.
    bool complete;
  } cases[] = {
      {2000, 10, 4, true},   // everything
      {1000, 10, 3, false},  // 300 + 500 + 200
      {799, 10, 1, false},   // 300; 800 would pass it
      {100, 10, 1, false},   // a row larger than the budget still comes alone
      {2000, 4, 4, false},   // the sizes listed were cut by their LIMIT: more may follow
      {2000, 5, 4, true},
  };
  // Rows are taken in order while the running total stays within the budget: with 1000, 300 + 500
  // + 200 = 1000 fits and adding 900 does not. With 5 listed, only four rows come back, below the
  // LIMIT, so nothing more can follow.
  for (const auto& k : cases) {
    const auto fit = fitPage(
        *c, "SELECT bytes FROM sync_snippets WHERE user_id = $1 ORDER BY local_id LIMIT " + std::to_string(k.listed),
        {std::string("u")}, k.budget, k.listed);
    EXPECT_EQ(fit.rows, k.rows) << k.budget << " " << k.listed;
    EXPECT_EQ(fit.complete, k.complete) << k.budget << " " << k.listed;
  }
  // An empty result gives zero rows and counts as complete.
  const auto none = fitPage(*c, "SELECT bytes FROM sync_snippets WHERE user_id = 'nobody' LIMIT 10", {}, 100, 10);
  EXPECT_EQ(none.rows, 0u);
  EXPECT_TRUE(none.complete);
}

TEST_P(StorageTest, TextWithNulIsStoredWholeOrRefusedNeverCut) {
  auto c = pool_->acquire();
  // An 8-byte string with a NUL after "Hi"; the length argument keeps the constructor from
  // stopping at the NUL.
  const std::string withNul("Hi\0 rest", 8);
  try {
    // SQLite must store all 8 bytes; only PostgreSQL may refuse, and then nothing must be stored.
    c->query("INSERT INTO users (id, email, created_at) VALUES ('n', $1, 1)", {withNul});
  } catch (const DatabaseError&) {
    EXPECT_EQ(GetParam(), "postgres");  // PostgreSQL cannot store it, and says so
    EXPECT_TRUE(c->query("SELECT email FROM users WHERE id = 'n'").empty());
    return;
  }
  EXPECT_EQ(c->query("SELECT email FROM users WHERE id = 'n'").at(0).text("email"), withNul);
}

TEST_P(StorageTest, ParametersAreBoundNotSpliced) {
  auto c = pool_->acquire();
  // Text that would close the statement if pasted into the SQL; it must come back as written, and
  // the users table must survive.
  const std::string nasty = "x'); DROP TABLE users; --";
  c->query("INSERT INTO users (id, email, display_name, created_at) VALUES ($1, $2, $3, $4)",
           {std::string("u1"), nasty, nullptr, std::int64_t{5}});
  auto rows = c->query("SELECT email, display_name, created_at FROM users WHERE id = $1", {std::string("u1")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("email"), nasty);
  EXPECT_TRUE(rows[0].isNull("display_name"));
  EXPECT_EQ(rows[0].integer("created_at"), 5);
}

// Columns are read by name on both backends: a table-qualified column by its
// own name, an expression by its AS name, and a name the statement does not
// give is refused with the names it does.
TEST_P(StorageTest, RowsAreReadByColumnName) {
  auto c = pool_->acquire();
  c->query("INSERT INTO users (id, email, created_at) VALUES ('u1', 'a@example.com', 7)");
  const auto row =
      c->query("SELECT u.created_at, u.email, COUNT(*) AS n FROM users u GROUP BY u.email, u.created_at").at(0);
  // The alias is dropped from u.created_at, and the order follows the SELECT list.
  EXPECT_EQ(row.columns(), (Row::Columns{"created_at", "email", "n"}));
  EXPECT_EQ(row.text("email"), "a@example.com");
  EXPECT_EQ(row.integer("created_at"), 7);
  EXPECT_EQ(row.integer("n"), 1);
  try {
    row.text("display_name");
    FAIL() << "read a column the statement does not give";
  } catch (const DatabaseError& e) {
    // The error names the missing column and lists, in order, the ones the result has.
    EXPECT_STREQ(e.what(), "no column \"display_name\" in the result (created_at, email, n)");
  }
}

TEST_P(StorageTest, TransactionRollsBackWhenItThrows) {
  // The lambda throws after its insert, and its exception leaves transact unchanged while the
  // insert is rolled back.
  EXPECT_THROW(pool_->transact(true,
                               [](Connection& c) {
                                 c.query("INSERT INTO users (id, email, created_at) VALUES ('u2', 'a@b.co', 1)");
                                 throw std::runtime_error("stop");
                               }),
               std::runtime_error);
  auto c = pool_->acquire();
  EXPECT_EQ(c->query("SELECT COUNT(*) AS n FROM users").at(0).integer("n"), 0);
  // An unknown column raises DatabaseError.
  EXPECT_THROW(c->query("SELECT nope FROM users"), DatabaseError);
  // The connection is still usable after an error.
  EXPECT_EQ(c->query("SELECT COUNT(*) AS n FROM users").at(0).integer("n"), 0);
}

TEST_P(StorageTest, RateLimitWindowOpensAtTheFirstHit) {
  auto c = pool_->acquire();
  // Times are in milliseconds; the first hit at t0 opens the window for bucket "k".
  const std::int64_t hour = 3600 * 1000, t0 = 1'000'000;
  // All five allowed hits fall inside the window opened by the first.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(allowHit(*c, "k", 5, hour, t0 + i * 1000)) << i;
  EXPECT_FALSE(allowHit(*c, "k", 5, hour, t0 + 10 * 1000));
  // One millisecond before the window closes, the sixth hit is still refused; at t0 + hour, the
  // window has closed.
  EXPECT_FALSE(allowHit(*c, "k", 5, hour, t0 + hour - 1));
  EXPECT_TRUE(allowHit(*c, "other", 5, hour, t0 + 10 * 1000));  // buckets are separate
  EXPECT_TRUE(allowHit(*c, "k", 5, hour, t0 + hour));           // a new window
}

TEST_P(StorageTest, ClosedRateLimitWindowsAreDeleted) {
  auto c = pool_->acquire();
  const std::int64_t minute = 60 * 1000, t0 = 1'000'000;
  // Twenty one-minute windows, all opened at t0.
  for (int i = 0; i < 20; ++i) allowHit(*c, "made-up-" + std::to_string(i), 5, minute, t0);
  auto count = [&] { return c->query("SELECT COUNT(*) AS n FROM rate_limits").at(0).integer("n"); };
  EXPECT_EQ(count(), 20);
  // Once those windows have closed, each new window deletes a few old rows.
  for (int i = 0; i < 5; ++i) allowHit(*c, "later-" + std::to_string(i), 5, minute, t0 + 2 * minute);
  // The five new windows deleted all twenty closed rows between them, leaving only the five live
  // ones.
  EXPECT_EQ(count(), 5);
  EXPECT_TRUE(allowHit(*c, "later-0", 5, minute, t0 + 2 * minute + 1));  // live rows are kept
  // A second hit in a live window raises hits to 2 instead of opening a new row.
  EXPECT_EQ(c->query("SELECT hits FROM rate_limits WHERE bucket = 'later-0'").at(0).integer("hits"), 2);
}

TEST_P(StorageTest, LockedKeysSerialiseTransactions) {
  // The second transaction on a key starts only after the first commits;
  // on PostgreSQL another key is not held up. The first holds its lock until
  // the other key's transaction is done (or a few seconds have passed), so a
  // slow connection start cannot pass for waiting.
  const bool postgres = GetParam() == "postgres";
  // locked tells the main thread the first lock is held, otherDone ends the first thread's wait on
  // PostgreSQL, and firstCommitted is set just before the first transaction returns.
  std::atomic<bool> locked{false}, otherDone{false}, firstCommitted{false}, sawCommitted{false}, otherRan{false};
  std::thread first([&] {
    pool_->transact(true, [&](Connection& c) {
      c.lockKey("login-code:a@b.co");
      locked = true;
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // Only PostgreSQL waits for the other key; on SQLite the main thread never runs that
      // transaction, so the loop ends at once.
      while (postgres && !otherDone && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // The 300 ms pause makes a second transaction that did not wait see firstCommitted still
      // false.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      firstCommitted = true;
    });
  });
  while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (postgres) {
    pool_->transact(true, [&](Connection& c) {
      c.lockKey("login-code:other@b.co");
      // True only if this transaction got its own key while the first still held its lock.
      otherRan = !firstCommitted;
    });
    otherDone = true;
  }
  pool_->transact(true, [&](Connection& c) {
    c.lockKey("login-code:a@b.co");
    // Reads true only if this lockKey waited for the first transaction to end.
    sawCommitted = firstCommitted.load();
  });
  first.join();
  EXPECT_TRUE(sawCommitted);
  if (postgres) {
    EXPECT_TRUE(otherRan);
  }
}

TEST_P(StorageTest, ConcurrentWritesFromManyConnectionsAllLand) {
  // Each thread on its own connection, outside and inside transactions.
  std::vector<std::thread> threads;
  // Six threads of 100 rounds: every round hits "shared", and the 50 even rounds of each thread
  // also insert a row named by thread and round.
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        if (i % 2) {
          auto c = pool_->acquire();
          // The limit of a million is never reached and every hit falls in one window, so each
          // call adds exactly one.
          allowHit(*c, "shared", 1'000'000, 3'600'000, 1'000'000);
        } else {
          pool_->transact(true, [&](Connection& c) {
            allowHit(c, "shared", 1'000'000, 3'600'000, 1'000'000);
            c.query("INSERT INTO rate_limits (bucket, window_start, hits) VALUES ($1, 0, 0)",
                    {"t" + std::to_string(t) + "-" + std::to_string(i)});
          });
        }
      }
    });
  for (auto& th : threads) th.join();
  auto c = pool_->acquire();
  // 600 hits = 6 × 100; a lost update would show as fewer.
  EXPECT_EQ(c->query("SELECT hits FROM rate_limits WHERE bucket = 'shared'").at(0).integer("hits"), 600);
  // Six threads × 50 transactions; "shared" does not start with t, so it is not counted.
  EXPECT_EQ(c->query("SELECT COUNT(*) AS n FROM rate_limits WHERE bucket LIKE 't%'").at(0).integer("n"), 300);
}

// The SQLite file and its write-ahead log, on a folder of their own.
class SqliteFiles : public ::testing::Test {
 protected:
  // Each test gets its own empty folder, named by process and test; the database file exists only
  // once a test calls open.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("sqlite-files-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "t.db").string();
  }
  void TearDown() override {
    pool_.reset();
    std::filesystem::remove_all(dir_);
  }
  void open() {
    pool_ = std::make_unique<Pool>(openSqlite(path_), 4);
    // CREATE TABLE IF NOT EXISTS lets open run again on a file that already has the table.
    pool_->acquire()->script("CREATE TABLE IF NOT EXISTS blobs (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
  }
  // Rows 0..rows-1 written afresh: the file stays the same size, the log grows.
  void writeRows(int rows, std::size_t bytes, char fill = 'x') {
    // All rows go in one write transaction; the upsert overwrites existing ids, so repeated calls
    // keep the same number of rows.
    pool_->transact(true, [&](Connection& c) {
      for (int i = 0; i < rows; ++i)
        c.query("INSERT INTO blobs (id, body) VALUES ($1, $2) ON CONFLICT (id) DO UPDATE SET body = excluded.body",
                {std::int64_t{i}, std::string(bytes, fill)});
    });
  }
  std::uintmax_t size(const std::string& suffix) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path_ + suffix, ec);
    // A missing file counts as size 0 instead of raising an error.
    return ec ? 0 : n;
  }

  std::filesystem::path dir_;
  std::string path_;
  std::unique_ptr<Pool> pool_;
};

TEST_F(SqliteFiles, AreTheOwnersAloneWhateverTheFolderAndUmask) {
  // The folder is opened to everyone, so only the database's own handling can make the files
  // private.
  std::filesystem::permissions(dir_, std::filesystem::perms::all);
  const auto mode = [&](const std::string& suffix) {
    struct stat st {};
    EXPECT_EQ(::stat((path_ + suffix).c_str(), &st), 0) << suffix;
    return st.st_mode & 0777;
  };
  // With umask 0, nothing masks the mode the files are created with; the old mask is restored at
  // the end.
  const mode_t saved = ::umask(0);
  for (bool existing : {false, true}) {
    pool_.reset();
    // Each pass starts with no database, log or shared-memory file.
    std::filesystem::remove(path_);
    std::filesystem::remove(path_ + "-wal");
    std::filesystem::remove(path_ + "-shm");
    // Under umask 0 this file is created 0666, so opening must also tighten a file it did not
    // create.
    if (existing) ::close(::open(path_.c_str(), O_CREAT | O_WRONLY, 0666));  // left open to all by an earlier start
    open();
    // One write makes the log and shared-memory files exist, so their modes can be checked.
    writeRows(1, 10);
    for (const char* suffix : {"", "-wal", "-shm"})
      EXPECT_EQ(mode(suffix), 0600u) << suffix << " existing " << existing;
  }
  ::umask(saved);
}

TEST_F(SqliteFiles, TheCheckpointThreadCopiesTheLogIntoTheFile) {
  open();
  // 200 × 10,000 = 2,000,000 bytes of rows.
  writeRows(200, 10'000);  // about 2 MB, below the size at which writers empty the log themselves
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls for up to ten seconds, since the copy happens on another thread.
  while (size("") < 2'000'000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(size(""), 2'000'000u);
}

TEST_F(SqliteFiles, TheLogStaysShortUnderContinuousWritesAndReads) {
  open();
  // Readers keep starting short read transactions, as pulls do, while one
  // writer after another commits: about 80 MB pass through the log.
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  // Three readers loop on read transactions, passing false, until done is set.
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!done) pool_->transact(false, [](Connection& c) { c.query("SELECT COUNT(*) FROM blobs"); });
    });
  std::uintmax_t largest = 0;
  for (int i = 0; i < 160; ++i) {
    // The fill letter changes each round, so every round rewrites all 50 rows with new content;
    // 160 × 50 × 10,000 bytes gives the 80 MB.
    writeRows(50, 10'000, static_cast<char>('a' + i % 26));
    // Sampled after each commit; only the largest size is kept.
    largest = std::max(largest, size("-wal"));
  }
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_LT(largest, 24u << 20);  // 16 MiB and one transaction, with room to spare
  // A log that stayed at zero would mean the writes never went through it.
  EXPECT_GT(largest, 0u);
}

// Each test runs once per backend, named by its parameter; the postgres runs skip when
// QUILLORA_TEST_DATABASE_URL is unset.
INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });
