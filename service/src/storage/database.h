#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillora::storage {

// One SQL text runs on both backends: parameters are written $1, $2, ... and
// always bound, never spliced into the text.
using Param = std::variant<std::nullptr_t, std::int64_t, std::string>;
using Params = std::vector<Param>;

// A result row, read by column name: the name is checked against the
// statement's columns when read, so a reader never depends on the order of a
// select list written elsewhere. An expression needs an `AS` name.
class Row {
 public:
  using Columns = std::vector<std::string>;
  Row(std::shared_ptr<const Columns> columns, std::vector<std::optional<std::string>> cells)
      : columns_(std::move(columns)), cells_(std::move(cells)) {}
  bool isNull(std::string_view column) const { return !cell(column).has_value(); }
  const std::string& text(std::string_view column) const;
  const std::optional<std::string>& optText(std::string_view column) const { return cell(column); }
  std::int64_t integer(std::string_view column) const;
  const Columns& columns() const { return *columns_; }
  // Not by position: a literal 0 would otherwise become a null string_view.
  void isNull(std::size_t) const = delete;
  void text(std::size_t) const = delete;
  void optText(std::size_t) const = delete;
  void integer(std::size_t) const = delete;

 private:
  const std::optional<std::string>& cell(std::string_view column) const;

  std::shared_ptr<const Columns> columns_;
  std::vector<std::optional<std::string>> cells_;
};
using Rows = std::vector<Row>;

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Rows query(std::string_view sql, const Params& params = {}) = 0;
  virtual void script(std::string_view sql) = 0;  // several statements, no parameters
  virtual void begin(bool write) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual bool healthy() const = 0;
  // Inside a write transaction: transactions that lock the same key run one
  // after the other until commit (PostgreSQL: an advisory lock; SQLite's
  // write transaction already excludes every other writer).
  virtual void lockKey(std::string_view key) = 0;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual std::unique_ptr<Connection> connect() = 0;
  virtual std::string_view backend() const = 0;  // "sqlite" or "postgres"
};

std::unique_ptr<Database> openSqlite(const std::string& path);
std::unique_ptr<Database> openPostgres(const std::string& url);

// A bounded set of connections shared by the worker threads.
class Pool {
 public:
  Pool(std::unique_ptr<Database> db, std::size_t size);
  ~Pool();

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Connection> c) : pool_(&pool), conn_(std::move(c)) {}
    Lease(Lease&& o) noexcept = default;
    ~Lease();
    Connection* operator->() { return conn_.get(); }
    Connection& operator*() { return *conn_; }

   private:
    Pool* pool_;
    std::unique_ptr<Connection> conn_;
  };

  Lease acquire();
  std::string_view backend() const { return db_->backend(); }

  // Runs f(Connection&) in one transaction; rolls back when f throws.
  template <class F>
  auto transact(bool write, F&& f) {
    auto lease = acquire();
    lease->begin(write);
    try {
      if constexpr (std::is_void_v<decltype(f(*lease))>) {
        f(*lease);
        lease->commit();
      } else {
        auto result = f(*lease);
        lease->commit();
        return result;
      }
    } catch (...) {
      try {
        lease->rollback();
      } catch (...) {}
      throw;
    }
  }

 private:
  void release(std::unique_ptr<Connection> c);

  std::unique_ptr<Database> db_;
  std::size_t size_;
  std::size_t open_ = 0;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::mutex mutex_;
  std::condition_variable available_;
};

// For keyset pages of rows that carry their size: how many of the rows that
// `sizesSql` lists (an integer column `bytes`, in page order) fit in `budget` bytes,
// and at least one when there is any. `complete`: those are all the rows left.
struct PageFit {
  std::size_t rows = 0;
  bool complete = true;
};
PageFit fitPage(Connection& c, std::string_view sizesSql, const Params& params, std::int64_t budget,
                std::size_t listed);  // `listed`: the LIMIT of sizesSql

// Applies the versioned schema migrations that the database has not seen yet
// (up to `lastVersion`: tests of a migration start from the one before).
void migrate(Pool& pool, int lastVersion = 1 << 30);
int schemaVersion(Pool& pool);
int latestSchemaVersion();  // the version a migrated database is at

}  // namespace quillora::storage
