#include "sql/connection.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace quillora::platform::sql {
namespace {

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

void bind_value(sqlite3* db, sqlite3_stmt* statement, int index, const Json& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(statement, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw SqlError("Parameter " + std::to_string(index) + " is too large for an INTEGER");
      rc = sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(statement, index, value.get<double>());
      break;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default:
      throw SqlError("Parameter " + std::to_string(index) + " must be null, a boolean, a number or text");
  }
  if (rc != SQLITE_OK) throw SqlError(sqlite3_errmsg(db));
}

Json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
      auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      return Json::array_t(bytes, bytes + sqlite3_column_bytes(statement, column));
    }
    default:
      return nullptr;
  }
}

}  // namespace

Connection::Connection(const std::filesystem::path& file) {
  int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw SqlError(message + " (" + file.string() + ")");
  }
  sqlite3_busy_timeout(db_, 5000);
  // The address is the only way to name a file: ATTACH could reach any path.
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  try {
    run_script(
        "PRAGMA foreign_keys = ON;"
        "PRAGMA recursive_triggers = OFF;"
        "PRAGMA journal_mode = WAL;"
        "PRAGMA synchronous = FULL;"
        // The page re-reads the whole prompt list on every refresh; a 32 MiB cap keeps a large
        // library's pages in memory between refreshes (the default 2 MiB makes each one re-read them).
        "PRAGMA cache_size = -32768;");
  } catch (...) {
    sqlite3_close_v2(db_);
    throw;
  }
}

Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::fail() const { throw SqlError(sqlite3_errmsg(db_)); }

void Connection::run_script(std::string_view script) {
  // sqlite3_exec needs a terminated string.
  std::string text(script);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw SqlError(error);
  }
}

namespace {

// Prepares exactly one statement and binds `values` to it.
Statement prepare(sqlite3* db, std::string_view query, const Json& values) {
  if (!values.is_array()) throw SqlError("The parameter values must be an array");
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &raw, &tail) != SQLITE_OK)
    throw SqlError(sqlite3_errmsg(db));
  Statement statement(raw);
  if (!statement) throw SqlError("The query holds no statement");
  // Whatever follows must be blank or comments: one statement per call.
  std::string_view rest(tail, query.data() + query.size() - tail);
  if (!rest.empty()) {
    sqlite3_stmt* extra = nullptr;
    int rc = sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &extra, nullptr);
    sqlite3_finalize(extra);
    if (rc != SQLITE_OK || extra) throw SqlError("Only one statement per call is allowed");
  }
  const int expected = sqlite3_bind_parameter_count(statement.get());
  if (static_cast<std::size_t>(expected) != values.size())
    throw SqlError("The statement takes " + std::to_string(expected) + " parameter(s) but " +
                   std::to_string(values.size()) + " were given");
  for (int index = 1; index <= expected; ++index) bind_value(db, statement.get(), index, values[index - 1]);
  return statement;
}

}  // namespace

Json Connection::select(std::string_view query, const Json& values) {
  Statement statement = prepare(db_, query, values);
  const int columns = sqlite3_column_count(statement.get());
  Json rows = Json::array();
  for (;;) {
    int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail();
    Json row = Json::object();
    for (int column = 0; column < columns; ++column)
      row[sqlite3_column_name(statement.get(), column)] = column_value(statement.get(), column);
    rows.push_back(std::move(row));
  }
  return rows;
}

Json Connection::execute(std::string_view query, const Json& values) {
  Statement statement = prepare(db_, query, values);
  const auto before = sqlite3_total_changes64(db_);
  for (;;) {
    int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail();
  }
  // sqlite3_changes keeps the count of an earlier change when this statement changed nothing.
  const auto changed = sqlite3_total_changes64(db_) != before ? sqlite3_changes64(db_) : 0;
  return {{"rowsAffected", changed}, {"lastInsertId", sqlite3_last_insert_rowid(db_)}};
}

}  // namespace quillora::platform::sql
