#pragma once
// One SQLite connection with the settings every connection of ours has, and the page's three kinds of
// call on it: run a script, select rows, execute a change.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace quillora::platform::sql {

using Json = nlohmann::json;

// A failure whose text is SQLite's own message (or ours, for refused input).
struct SqlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Connection {
 public:
  // Opens (creating when missing) the file with foreign keys on, recursive triggers off, WAL journal
  // and full synchronous commits, so an answered commit survives a crash of the program or the machine.
  explicit Connection(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs every statement of `script` in order (no parameters, no rows).
  void run_script(std::string_view script);
  // One statement with "?" parameters bound by position from the JSON array `values`.
  // select: the rows as objects keyed by column name. execute: {"rowsAffected", "lastInsertId"}.
  Json select(std::string_view query, const Json& values);
  Json execute(std::string_view query, const Json& values);

  sqlite3* raw() const { return db_; }

 private:
  [[noreturn]] void fail() const;
  sqlite3* db_ = nullptr;
};

}  // namespace quillora::platform::sql
