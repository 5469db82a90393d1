#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "storage/database.h"

namespace quillora::storage {
namespace {

// SQLite takes one writer at a time. Writers of this process queue on a
// mutex, which hands over at once; SQLite's own busy wait, left for other
// processes, sleeps in growing steps that show as long tails under load.
int waitForWriter(void*, int attempts) {
  if (attempts >= 100000) return 0;  // about ten seconds
  std::this_thread::sleep_for(std::chrono::microseconds(100));
  return 1;
}

// A checkpoint that empties the log waits for readers still on older
// snapshots, while every writer waits for it: a second at most, then it is
// tried again at a later commit.
int waitForReaders(void*, int attempts) {
  if (attempts >= 10000) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(100));
  return 1;
}

// Past this many frames (16 MiB of 4 KiB pages) the committing writer empties
// the log. The checkpoint thread's copies alone cannot: under continuous
// writes a new transaction always follows before the log is copied whole, and
// SQLite restarts the log only after a whole copy.
constexpr int kWalFramesMax = 4096;
constexpr const char* kWalBytesMax = "16777216";

std::int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// `retryAt` (steady milliseconds): after a try that waited in vain for a long
// reader, writers go on without waiting for a while.
int emptyLongLog(void* retryAt, sqlite3* db, const char*, int frames) {
  auto& next = *static_cast<std::atomic<std::int64_t>*>(retryAt);
  const auto started = steadyMs();
  if (frames < kWalFramesMax || started < next) return SQLITE_OK;
  // Called inside the commit, with this process's writer turn still held,
  // so no writer of ours adds to the log meanwhile.
  sqlite3_busy_handler(db, &waitForReaders, nullptr);
  const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_handler(db, &waitForWriter, nullptr);
  if (rc == SQLITE_BUSY && steadyMs() - started >= 500) next = steadyMs() + 2000;
  return SQLITE_OK;  // the commit has happened either way
}

// The database holds token hashes and sealed keys: the owner's alone, whatever
// the folder's rights or the umask. SQLite gives the -wal and -shm files the
// mode of the database file, and tighter modes are kept.
void makePrivate(const std::string& path) {
  for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | (file == path ? O_CREAT : 0), 0600);
    if (fd < 0) continue;  // no companion yet; an unusable path is SQLite's to report
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077)) ::fchmod(fd, st.st_mode & 0700);
    ::close(fd);
  }
}

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(const std::string& path, std::mutex& writer, std::atomic<std::int64_t>& emptyRetryAt)
      : writer_(writer) {
    int rc =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw DatabaseError("cannot open SQLite database " + path + ": " + msg);
    }
    sqlite3_busy_handler(db_, &waitForWriter, nullptr);
    // A larger page cache, but no memory map: SQLite unmaps the whole file in
    // every other connection after each write, and each unmapping flushes
    // every CPU's address cache, which costs more than reading the pages.
    // Checkpoints run on a thread of their own (SqliteDatabase), not inside a
    // request's commit, unless the log has grown long.
    script(std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; "
                       "PRAGMA mmap_size=0; PRAGMA cache_size=-16000; PRAGMA journal_size_limit=") +
           kWalBytesMax + ";");
    sqlite3_wal_hook(db_, &emptyLongLog, &emptyRetryAt);  // in place of SQLite's own automatic checkpoint
  }

  ~SqliteConnection() override {
    for (auto& [sql, prepared] : statements_) sqlite3_finalize(prepared.stmt);
    sqlite3_close(db_);
  }

  Rows query(std::string_view sql, const Params& params) override {
    const Prepared& prepared = prepare(sql);
    sqlite3_stmt* stmt = prepared.stmt;
    // A write outside a transaction takes its turn like a write transaction.
    std::unique_lock<std::mutex> turn;
    if (!writing_ && !sqlite3_stmt_readonly(stmt)) turn = std::unique_lock(writer_);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (std::size_t i = 0; i < params.size(); ++i) {
      int idx = i < prepared.slots.size() ? prepared.slots[i] : 0;
      if (idx == 0) continue;  // a parameter the statement does not use
      int rc = std::visit(
          [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(stmt, idx);
            else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(stmt, idx, v);
            else return sqlite3_bind_text(stmt, idx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
          },
          params[i]);
      if (rc != SQLITE_OK) fail("bind");
    }
    Rows rows;
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        sqlite3_reset(stmt);
        fail("step");
      }
      int n = sqlite3_column_count(stmt);
      std::vector<std::optional<std::string>> cells;
      cells.reserve(static_cast<std::size_t>(n));
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          cells.emplace_back(std::nullopt);
        } else {
          auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          cells.emplace_back(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
      rows.emplace_back(prepared.columns, std::move(cells));
    }
    sqlite3_reset(stmt);
    return rows;
  }

  void script(std::string_view sql) override {
    char* err = nullptr;
    std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "unknown error";
      sqlite3_free(err);
      throw DatabaseError("SQLite: " + msg);
    }
  }

  // IMMEDIATE takes the write lock up front, so a writer never fails halfway
  // on a lock upgrade.
  void begin(bool write) override {
    if (write) {
      writing_.emplace(writer_);
      try {
        script("BEGIN IMMEDIATE");
      } catch (...) {
        writing_.reset();
        throw;
      }
    } else {
      script("BEGIN");
    }
  }
  void commit() override {
    script("COMMIT");
    writing_.reset();
  }
  void rollback() override {
    if (!sqlite3_get_autocommit(db_)) script("ROLLBACK");
    writing_.reset();
  }
  bool healthy() const override { return true; }
  void lockKey(std::string_view) override {}

 private:
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    std::vector<int> slots;  // SQLite's index of $1, $2, ... (0: not used)
    std::shared_ptr<const Row::Columns> columns;
  };

  // The $N names are looked up once: SQLite finds a name by walking all of
  // them, which is slow for an insert of many rows.
  const Prepared& prepare(std::string_view sql) {
    std::string key(sql);
    auto it = statements_.find(key);
    if (it != statements_.end()) return it->second;
    Prepared p;
    if (sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &p.stmt, nullptr) != SQLITE_OK)
      fail("prepare");
    for (int i = 1; i <= sqlite3_bind_parameter_count(p.stmt); ++i) {
      const char* name = sqlite3_bind_parameter_name(p.stmt, i);
      if (!name || name[0] != '$') continue;
      const auto n = static_cast<std::size_t>(std::strtoul(name + 1, nullptr, 10));
      if (n == 0) continue;
      if (p.slots.size() < n) p.slots.resize(n, 0);
      p.slots[n - 1] = i;
    }
    Row::Columns columns;
    for (int c = 0; c < sqlite3_column_count(p.stmt); ++c) columns.emplace_back(sqlite3_column_name(p.stmt, c));
    p.columns = std::make_shared<const Row::Columns>(std::move(columns));
    return statements_.emplace(std::move(key), std::move(p)).first->second;
  }

  [[noreturn]] void fail(const char* what) {
    throw DatabaseError(std::string("SQLite ") + what + ": " + sqlite3_errmsg(db_));
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, Prepared> statements_;
  std::mutex& writer_;
  std::optional<std::unique_lock<std::mutex>> writing_;  // held from BEGIN IMMEDIATE to its end
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(std::string path) : path_(std::move(path)) { makePrivate(path_); }
  ~SqliteDatabase() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_one();
    if (checkpointer_.joinable()) checkpointer_.join();
  }

  std::unique_ptr<Connection> connect() override {
    auto c = std::make_unique<SqliteConnection>(path_, writer_, emptyRetryAt_);
    std::call_once(started_, [this] { checkpointer_ = std::thread([this] { checkpoints(); }); });
    return c;
  }
  std::string_view backend() const override { return "sqlite"; }

 private:
  // Copies the write-ahead log back into the database file twice a second.
  // Done inside a commit, as SQLite does by default, it makes that request
  // wait for the copy and its fsync; here writers go on meanwhile.
  void checkpoints() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
      sqlite3_busy_handler(db, &waitForWriter, nullptr);
      sqlite3_exec(db, (std::string("PRAGMA journal_size_limit=") + kWalBytesMax).c_str(), nullptr, nullptr, nullptr);
      std::unique_lock lock(mutex_);
      while (!stop_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; })) {
        lock.unlock();
        // A connection finds the log only when it reads; before that,
        // SQLite's checkpoint call does nothing at all. Read at every
        // turn, so a read that failed once is not the last.
        sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
      }
    }
    sqlite3_close(db);
  }

  std::string path_;
  std::mutex writer_;  // the one writer of this process at a time
  std::atomic<std::int64_t> emptyRetryAt_{0};
  std::once_flag started_;
  std::thread checkpointer_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
};

}  // namespace

std::unique_ptr<Database> openSqlite(const std::string& path) { return std::make_unique<SqliteDatabase>(path); }

}  // namespace quillora::storage
