#include "sql/connection.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "core/json_text.hpp"
#include "core/service.hpp"
#include "textkit/json_string.hpp"

namespace quillora::platform::sql {
namespace {

using namespace std::string_view_literals;

// Pragmas the page may give an argument: the argument names what to look at or check, and nothing
// that lasts changes. Every other pragma may be read but not set.
constexpr std::array kPragmasWithArgument = {"table_info"sv,       "table_xinfo"sv,       "table_list"sv,
                                             "index_info"sv,       "index_xinfo"sv,       "index_list"sv,
                                             "foreign_key_list"sv, "foreign_key_check"sv, "integrity_check"sv,
                                             "quick_check"sv,      "wal_checkpoint"sv,    "optimize"sv};

// Functions that reach memory or code outside the database: fts3_tokenizer hands out and takes code
// addresses.
constexpr std::array kRefusedFunctions = {"fts3_tokenizer"sv, "load_extension"sv};

template <std::size_t N>
bool names_one_of(const char* name, const std::array<std::string_view, N>& names) {
  return name && std::any_of(names.begin(), names.end(),
                             [&](std::string_view known) { return sqlite3_stricmp(name, known.data()) == 0; });
}

std::string duration_text(std::chrono::milliseconds time) {
  return time.count() % 1000 == 0 ? std::to_string(time.count() / 1000) + " s" : std::to_string(time.count()) + " ms";
}

// The size a value adds to the answer's text, closely enough to stop a runaway answer early; the
// reply checks the exact size.
// The type is asked first: asking for the size of a number would convert it to text.
std::size_t value_text_size(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_TEXT: return static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) + 2;
    case SQLITE_BLOB:  // {"$bytes":"<base64>"}
      return (static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) + 2) / 3 * 4 + 13;
    default: return 24;
  }
}

Json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT: return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
      auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      return Json::binary(std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(statement, column)));
    }
    default: return nullptr;
  }
}

}  // namespace

void Connection::Finalize::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

Connection::Connection(const std::filesystem::path& file, StatementLimits limits, const std::atomic<bool>* stop)
    : limits_(limits), stop_(stop) {
  int rc =
      sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw SqlError(message + " (" + file.string() + ")");
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // The address is the only way to name a file: ATTACH (and VACUUM INTO, which attaches) could reach
  // any path.
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  // No text or blob can be built larger than an answer may be (zeroblob(1e9) fails at once instead
  // of taking a gigabyte), and none is stored that could never be read back.
  if (limits_.answer_bytes < static_cast<std::size_t>(INT_MAX))
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, static_cast<int>(limits_.answer_bytes));
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_set_authorizer(db_, &Connection::authorize, this);
  sqlite3_progress_handler(db_, 1000, &Connection::progress, this);
  try {
    Trusted trusted(*this);
    use_write_ahead_log();
    run_script(
        "PRAGMA foreign_keys = ON;"
        "PRAGMA recursive_triggers = OFF;"
        "PRAGMA synchronous = FULL;"
        // SQLite's default page cache (about 2 MiB): a larger one kept a large library's pages in the
        // shell's memory long after a refresh; a refresh re-reads them from the system's file cache.
        "PRAGMA cache_size = -2000;");
  } catch (...) {
    sqlite3_close_v2(db_);
    throw;
  }
}

Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::use_write_ahead_log() {
  // Turning a new file to WAL needs the other connections to it out of the way, and SQLite answers
  // BUSY at once rather than calling the busy handler: try again for as long as a lock is waited for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    const int rc = sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw SqlError(sqlite3_errmsg(db_));
    std::this_thread::sleep_for(pause);
  }
}

int Connection::authorize(void* data, int action, const char* first, const char* second, const char*, const char*) {
  auto* self = static_cast<Connection*>(data);
  if (self->trusted_) return SQLITE_OK;
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      self->refusal_ = "ATTACH, DETACH and VACUUM INTO are not allowed: a database is named by its address only";
      return SQLITE_DENY;
    case SQLITE_FUNCTION:  // `second` is the function's name
      if (!names_one_of(second, kRefusedFunctions)) return SQLITE_OK;
      self->refusal_ = "The SQL function " + std::string(second) + " is not allowed";
      return SQLITE_DENY;
    case SQLITE_PRAGMA:  // `first` is the pragma's name, `second` its argument (null when read)
      if (!second || names_one_of(first, kPragmasWithArgument)) return SQLITE_OK;
      self->refusal_ = "PRAGMA " + std::string(first ? first : "") + " may be read but not changed";
      return SQLITE_DENY;
    default: return SQLITE_OK;
  }
}

int Connection::progress(void* data) {
  auto* self = static_cast<Connection*>(data);
  if (self->stop_ && self->stop_->load(std::memory_order_relaxed)) return 1;
  if (!self->trusted_ && std::chrono::steady_clock::now() > self->deadline_) {
    self->timed_out_ = true;
    return 1;
  }
  return 0;
}

void Connection::fail() const {
  const int code = sqlite3_errcode(db_);
  // Also at run time: VACUUM INTO attaches its target while it runs.
  if (code == SQLITE_AUTH && !refusal_.empty()) throw SqlError(refusal_);
  if (code == SQLITE_INTERRUPT && timed_out_)
    throw SqlError("The statement ran longer than the limit of " + duration_text(limits_.time) + " and was stopped");
  if (code == SQLITE_INTERRUPT && stop_ && stop_->load())
    throw SqlError("The statement was stopped: the application is ending");
  if (code == SQLITE_TOOBIG && limits_.answer_bytes != SIZE_MAX)
    throw SqlError(std::string(sqlite3_errmsg(db_)) + " (a text or blob may hold at most " +
                   size_text(limits_.answer_bytes) + ")");
  throw SqlError(sqlite3_errmsg(db_));
}

Connection::Statement Connection::prepare_first(std::string_view query, const char** tail) {
  refusal_.clear();
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db_, query.data(), static_cast<int>(query.size()), &raw, tail);
  Statement statement(raw);
  if (rc != SQLITE_OK && !refusal_.empty()) throw SqlError(refusal_);
  if (rc != SQLITE_OK) fail();
  return statement;
}

template <class OnRow>
void Connection::run(sqlite3_stmt* statement, OnRow&& on_row) {
  // The limit is per statement, so a long run of quick statements is never cut.
  timed_out_ = false;
  deadline_ = limits_.time.count() > 0 ? std::chrono::steady_clock::now() + limits_.time
                                       : std::chrono::steady_clock::time_point::max();
  for (;;) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) fail();
    on_row();
  }
}

void Connection::run_script(std::string_view script) {
  const char* at = script.data();
  const char* const end = at + script.size();
  while (at < end) {
    const char* tail = nullptr;
    Statement statement = prepare_first({at, static_cast<std::size_t>(end - at)}, &tail);
    if (!statement) break;  // only blanks and comments are left
    at = tail;
    run(statement.get(), [] {});
  }
}

void Connection::bind(sqlite3_stmt* statement, int index, const Json& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case Json::value_t::null: rc = sqlite3_bind_null(statement, index); break;
    case Json::value_t::boolean: rc = sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0); break;
    case Json::value_t::number_integer: rc = sqlite3_bind_int64(statement, index, value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw SqlError("Parameter " + std::to_string(index) + " is too large for an INTEGER");
      rc = sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number));
      break;
    }
    case Json::value_t::number_float: rc = sqlite3_bind_double(statement, index, value.get<double>()); break;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: throw SqlError("Parameter " + std::to_string(index) + " must be null, a boolean, a number or text");
  }
  if (rc != SQLITE_OK) fail();
}

Connection::Statement Connection::prepare_one(std::string_view query, const Json& values) {
  if (!values.is_array()) throw SqlError("The parameter values must be an array");
  const char* tail = nullptr;
  Statement statement = prepare_first(query, &tail);
  if (!statement) throw SqlError("The query holds no statement");
  // Whatever follows must be blank or comments: one statement per call.
  std::string_view rest(tail, query.data() + query.size() - tail);
  if (!rest.empty()) {
    sqlite3_stmt* extra = nullptr;
    int rc = sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &extra, nullptr);
    sqlite3_finalize(extra);
    if (rc != SQLITE_OK || extra) throw SqlError("Only one statement per call is allowed");
  }
  const int expected = sqlite3_bind_parameter_count(statement.get());
  if (static_cast<std::size_t>(expected) != values.size())
    throw SqlError("The statement takes " + std::to_string(expected) + " parameter(s) but " +
                   std::to_string(values.size()) + " were given");
  for (int index = 1; index <= expected; ++index) bind(statement.get(), index, values[index - 1]);
  return statement;
}

Json Connection::select(std::string_view query, const Json& values) {
  Statement statement = prepare_one(query, values);
  const int columns = sqlite3_column_count(statement.get());
  std::vector<std::string> names;
  for (int column = 0; column < columns; ++column) names.emplace_back(sqlite3_column_name(statement.get(), column));
  Json rows = Json::array();
  std::size_t size = 2;
  run(statement.get(), [&] {
    Json row = Json::object();
    size += 3;
    for (int column = 0; column < columns; ++column) {
      size += names[column].size() + 4 + value_text_size(statement.get(), column);
      if (size > limits_.answer_bytes) throw SqlError(answer_limit_text(limits_.answer_bytes));
      row[names[column]] = column_value(statement.get(), column);
    }
    rows.push_back(std::move(row));
  });
  return rows;
}

std::string Connection::select_text(std::string_view query, const Json& values,
                                    const std::function<void(std::string)>& piece) {
  Statement statement = prepare_one(query, values);
  sqlite3_stmt* const raw = statement.get();
  const int columns = sqlite3_column_count(raw);
  // `"name":` of every column, and `,"name":` for all but the first.
  std::vector<std::string> keys;
  for (int column = 0; column < columns; ++column) {
    std::string key = column == 0 ? "" : ",";
    textkit::append_json_string(key, sqlite3_column_name(raw, column));
    keys.push_back(key + ':');
  }
  std::string out = "[";
  std::size_t written = 0;  // in the pieces so far
  run(raw, [&] {
    std::size_t row_size = 2;
    for (int column = 0; column < columns; ++column) row_size += keys[column].size() + value_text_size(raw, column);
    if (piece && out.size() + row_size > Reply::kPieceBytes && out.size() > 1) {
      written += out.size();
      piece(std::exchange(out, {}));
      out.reserve(std::max(Reply::kPieceBytes, row_size + 1));
    }
    if (written + out.size() > 1) out += ',';
    out += '{';
    for (int column = 0; column < columns; ++column) {
      out += keys[column];
      switch (sqlite3_column_type(raw, column)) {
        case SQLITE_INTEGER: {
          char number[24];
          const auto end = std::to_chars(number, number + sizeof number, sqlite3_column_int64(raw, column)).ptr;
          out.append(number, end);
          break;
        }
        case SQLITE_FLOAT: out += Json(sqlite3_column_double(raw, column)).dump(); break;
        case SQLITE_TEXT:
          textkit::append_json_string(out, {reinterpret_cast<const char*>(sqlite3_column_text(raw, column)),
                                            static_cast<std::size_t>(sqlite3_column_bytes(raw, column))});
          break;
        case SQLITE_BLOB: {
          const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(raw, column));
          const auto size = static_cast<std::size_t>(sqlite3_column_bytes(raw, column));
          if (written + out.size() + bytes_text_size(size) > limits_.answer_bytes)
            throw SqlError(answer_limit_text(limits_.answer_bytes));
          append_bytes_text(out, bytes, size);
          break;
        }
        default: out += "null";
      }
      if (written + out.size() > limits_.answer_bytes) throw SqlError(answer_limit_text(limits_.answer_bytes));
    }
    out += '}';
  });
  out += ']';
  if (written + out.size() > limits_.answer_bytes) throw SqlError(answer_limit_text(limits_.answer_bytes));
  return out;
}

Json Connection::execute(std::string_view query, const Json& values) {
  Statement statement = prepare_one(query, values);
  const auto before = sqlite3_total_changes64(db_);
  run(statement.get(), [] {});
  // sqlite3_changes keeps the count of an earlier change when this statement changed nothing.
  const auto changed = sqlite3_total_changes64(db_) != before ? sqlite3_changes64(db_) : 0;
  return {{"rowsAffected", changed}, {"lastInsertId", sqlite3_last_insert_rowid(db_)}};
}

}  // namespace quillora::platform::sql
