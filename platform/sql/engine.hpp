#pragma once
// The SQL service's work, without threads or GTK: addresses, open databases, first-load migrations and
// the page's operations. Thread-safe; calls are serialised.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/service.hpp"
#include "sql/connection.hpp"
#include "sql/migration.hpp"

namespace quillora::platform::sql {

class Engine {
 public:
  // `folder` holds every database file; it is created at the first load. The page's statements run
  // under `limits` (see Connection).
  Engine(std::filesystem::path folder, MigrationSets migrations, StatementLimits limits = {});

  // The file an address names: "sqlite:<name>" with a plain file name; nullopt for anything else
  // (paths, "..", absolute names, in-memory databases).
  static std::optional<std::string> file_name(std::string_view address);

  // Opens the database (creating folder and file), applies its pending migrations the first time in
  // this engine's life, and answers the address.
  std::string load(const std::string& address);
  Json select(const std::string& address, std::string_view query, const Json& values);
  Json execute(const std::string& address, std::string_view query, const Json& values);
  // Runs a list of changes in one transaction: all of them or none (batch.hpp).
  Json execute_batch(const std::string& address, const Json& statements);
  // Closes one database, or all of them when `address` is empty; answers whether one was open.
  bool close(const std::optional<std::string>& address);

  // The page's command `sql.<operation>`: arguments "db", "query", "values", "statements" (README.md).
  Json handle(std::string_view operation, const Args& args);
  // The same, answered as the JSON text that crosses the bridge; a select's rows are written straight
  // to text, without a JSON document in between, and a long one goes to `piece` in pieces as it is
  // written (see Connection::select_text).
  std::string answer(std::string_view operation, const Args& args, const std::function<void(std::string)>& piece = {});

  const std::filesystem::path& folder() const { return folder_; }

  // Interrupts the statement running now and every later one. Any thread.
  void stop() { stopping_ = true; }

 private:
  Connection& open(const std::string& address);

  std::filesystem::path folder_;
  MigrationSets migrations_;
  StatementLimits limits_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Connection>, std::less<>> open_;
  std::set<std::string, std::less<>> migrated_;
};

}  // namespace quillora::platform::sql
