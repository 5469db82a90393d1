#pragma once
// One SQLite connection with the settings every connection of ours has, and the page's three kinds of
// call on it: run a script, select rows, execute a change.
//
// Every statement runs under the page's restrictions unless a Connection::Trusted is alive: an
// authorizer refuses what could reach memory, other files or durability (see README.md), each
// statement is interrupted once it runs past the time limit, and no text or blob value, nor a
// select's answer, may be larger than the answer limit.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace quillora::platform::sql {

using Json = nlohmann::json;

// A failure whose text is SQLite's own message (or ours, for refused input).
struct SqlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct StatementLimits {
  std::chrono::milliseconds time{0};    // the longest one statement may run; 0: no limit
  std::size_t answer_bytes = SIZE_MAX;  // the largest answer text (and text or blob value)
};

class Connection {
 public:
  // Opens (creating when missing) the file with foreign keys on, recursive triggers off, WAL journal
  // and full synchronous commits, so an answered commit survives a crash of the program or the machine.
  // Once `*stop` is set, every running and later statement is interrupted.
  explicit Connection(const std::filesystem::path& file, StatementLimits limits = {},
                      const std::atomic<bool>* stop = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs every statement of `script` in order (no parameters, no rows).
  void run_script(std::string_view script);
  // One statement with "?" parameters bound by position from the JSON array `values`.
  // select: the rows as objects keyed by column name (a BLOB as a binary value). execute:
  // {"rowsAffected", "lastInsertId"}.
  Json select(std::string_view query, const Json& values);
  // select's rows written straight to the answer's JSON text, keys in column order. With `piece`, a
  // long text goes there in pieces of whole rows, each within Reply::kPieceBytes where a row allows,
  // as soon as each is written; the rest is answered.
  std::string select_text(std::string_view query, const Json& values,
                          const std::function<void(std::string)>& piece = {});
  Json execute(std::string_view query, const Json& values);

  sqlite3* raw() const { return db_; }

  // Our own statements (the migrations) run without the page's restrictions while one lives.
  class Trusted {
   public:
    explicit Trusted(Connection& connection) : connection_(connection), was_(connection.trusted_) {
      connection.trusted_ = true;
    }
    ~Trusted() { connection_.trusted_ = was_; }
    Trusted(const Trusted&) = delete;
    Trusted& operator=(const Trusted&) = delete;

   private:
    Connection& connection_;
    bool was_;
  };

 private:
  // How long a statement waits for another connection's lock.
  static constexpr int kBusyTimeoutMs = 5000;
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;
  // The first statement of `query` (null when it holds none); `tail` gets what follows it.
  Statement prepare_first(std::string_view query, const char** tail);
  // Exactly one statement, with `values` bound to its parameters.
  Statement prepare_one(std::string_view query, const Json& values);
  void bind(sqlite3_stmt* statement, int index, const Json& value);
  // Steps `statement` to its end under the time limit, calling `on_row` for every row.
  template <class OnRow>
  void run(sqlite3_stmt* statement, OnRow&& on_row);
  [[noreturn]] void fail() const;
  void use_write_ahead_log();

  static int authorize(void* self, int action, const char* first, const char* second, const char* database,
                       const char* trigger);
  static int progress(void* self);

  sqlite3* db_ = nullptr;
  StatementLimits limits_;
  const std::atomic<bool>* stop_ = nullptr;
  bool trusted_ = false;
  std::string refusal_;  // why the authorizer refused the statement being prepared
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  bool timed_out_ = false;
};

}  // namespace quillora::platform::sql
