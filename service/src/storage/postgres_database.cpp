/*
 * Runs statements on PostgreSQL through libpq, one PGconn per connection. Each distinct SQL text
 * is prepared once per connection under a generated name and reused; query binds the parameters,
 * executes the prepared statement and copies every cell into text rows that share one column-name
 * list. script sends unprepared text, used for transaction control, and every result passes check,
 * which throws DatabaseError unless the command succeeded.
 */
#include <libpq-fe.h>

#include <memory>
#include <unordered_map>

#include "common/crypto.h"
#include "storage/database.h"

namespace quillora::storage {
namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      // The message may echo the host but never the password.
      std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
      // The destructor does not run when the constructor throws, so the half-open PGconn is
      // finished here.
      PQfinish(conn_);
      conn_ = nullptr;
      throw DatabaseError("cannot connect to PostgreSQL: " + msg);
    }
    script("SET client_min_messages = warning");
  }
  ~PostgresConnection() override { PQfinish(conn_); }

  Rows query(std::string_view sql, const Params& params) override {
    const std::string& name = prepare(sql, static_cast<int>(params.size()));
    // Texts go with their lengths (the binary form of text is its bytes), so
    // nothing is cut at a NUL: PostgreSQL refuses such a text instead.
    // Numbers go as text, whatever integer type the statement gives them.
    const auto n = params.size();
    std::vector<std::string> numbers(n);
    std::vector<const char*> values(n, nullptr);
    std::vector<int> lengths(n, 0), formats(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      // A null parameter keeps a null value pointer, which libpq sends as SQL NULL.
      if (auto number = std::get_if<std::int64_t>(&params[i])) {
        numbers[i] = std::to_string(*number);
        values[i] = numbers[i].c_str();
      } else if (auto text = std::get_if<std::string>(&params[i])) {
        values[i] = text->data();
        lengths[i] = static_cast<int>(text->size());
        // Format 1 marks the value binary, so libpq takes lengths[i]; text-format values are read
        // up to their NUL.
        formats[i] = 1;
      }
    }
    // The final 0 asks for text results, so every cell arrives as a string whatever its column
    // type.
    Result res(
        PQexecPrepared(conn_, name.c_str(), static_cast<int>(n), values.data(), lengths.data(), formats.data(), 0),
        &PQclear);
    check(res.get());
    Rows rows;
    int nrows = PQntuples(res.get()), ncols = PQnfields(res.get());
    rows.reserve(static_cast<std::size_t>(nrows));
    auto columns = std::make_shared<Row::Columns>();
    for (int c = 0; c < ncols; ++c) columns->emplace_back(PQfname(res.get(), c));
    for (int r = 0; r < nrows; ++r) {
      std::vector<std::optional<std::string>> cells;
      cells.reserve(static_cast<std::size_t>(ncols));
      for (int c = 0; c < ncols; ++c) {
        if (PQgetisnull(res.get(), r, c)) cells.emplace_back(std::nullopt);
        else
          cells.emplace_back(
              std::string(PQgetvalue(res.get(), r, c), static_cast<std::size_t>(PQgetlength(res.get(), r, c))));
      }
      rows.emplace_back(columns, std::move(cells));
    }
    return rows;
  }

  void script(std::string_view sql) override {
    std::string text(sql);
    Result res(PQexec(conn_, text.c_str()), &PQclear);
    check(res.get());
  }

  void begin(bool) override { script("BEGIN"); }
  void commit() override { script("COMMIT"); }
  void rollback() override {
    // Issued only when the connection is not idle, e.g. after BEGIN or inside a failed
    // transaction.
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) script("ROLLBACK");
  }
  void lockKey(std::string_view key) override {
    // The first 63 bits of the key's hash: one lock per key, as good as unique.
    const auto hex = crypto::sha256Hex(key).substr(0, 15);
    // Fifteen hex digits are 60 bits, so stoll in base 16 always yields a non-negative int64.
    query("SELECT pg_advisory_xact_lock($1)", {static_cast<std::int64_t>(std::stoll(hex, nullptr, 16))});
  }
  bool healthy() const override {
    // A connection left inside a transaction counts as unhealthy, so Pool::release drops it
    // instead of lending it again.
    return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
  }

 private:
  const std::string& prepare(std::string_view sql, int nparams) {
    std::string key(sql);
    auto it = prepared_.find(key);
    if (it != prepared_.end()) return it->second;
    // Names run q0, q1, … in order of first use; a failed prepare throws before the map grows, so
    // its number is reused.
    std::string name = "q" + std::to_string(prepared_.size());
    Result res(PQprepare(conn_, name.c_str(), key.c_str(), nparams, nullptr), &PQclear);
    check(res.get());
    // The returned reference stays valid, as unordered_map keeps element addresses across
    // rehashing.
    return prepared_.emplace(std::move(key), std::move(name)).first->second;
  }

  void check(PGresult* res) {
    // libpq can return no result at all, e.g. out of memory; that counts as fatal, with the
    // connection's message.
    auto st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
    std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
    throw DatabaseError("PostgreSQL: " + msg);
  }

  PGconn* conn_;
  std::unordered_map<std::string, std::string> prepared_;
};

class PostgresDatabase final : public Database {
 public:
  explicit PostgresDatabase(std::string url) : url_(std::move(url)) {}
  std::unique_ptr<Connection> connect() override { return std::make_unique<PostgresConnection>(url_); }
  std::string_view backend() const override { return "postgres"; }

 private:
  std::string url_;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& url) { return std::make_unique<PostgresDatabase>(url); }

}  // namespace quillora::storage
