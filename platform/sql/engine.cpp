/*
 * Keeps one Connection per "sqlite:<name>" address, each a file in one folder, and serves the sql
 * commands on them behind a single mutex. load checks the address, opens the file once and applies
 * that address's migration set once. select, execute, execute_batch and answer then only look up
 * an open connection, so they fail with "not loaded" until load has run. close drops one
 * connection or all of them. handle dispatches commands by name, and answer builds the reply text,
 * streaming it in pieces for select.
 */
#include "sql/engine.hpp"

#include <system_error>

#include "sql/batch.hpp"
#include "sql/migrator.hpp"

namespace quillora::platform::sql {

Engine::Engine(std::filesystem::path folder, MigrationSets migrations, StatementLimits limits)
    : folder_(std::move(folder)), migrations_(std::move(migrations)), limits_(limits) {}

// The name may hold only letters, digits, '.', '_' and '-', so "sqlite:notes.db" gives "notes.db"
// while "sqlite:a/b" and "sqlite:../x" (leading dot) give nullopt.
std::optional<std::string> Engine::file_name(std::string_view address) {
  constexpr std::string_view scheme = "sqlite:";
  if (!address.starts_with(scheme)) return std::nullopt;
  std::string_view name = address.substr(scheme.size());
  if (name.empty() || name.size() > 255 || name.front() == '.') return std::nullopt;
  for (char c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!plain) return std::nullopt;
  }
  return std::string(name);
}

std::string Engine::load(const std::string& address) {
  auto name = file_name(address);
  if (!name) throw SqlError("Invalid database address \"" + address + "\": only \"sqlite:<file name>\" is allowed");
  std::lock_guard lock(mutex_);
  auto found = open_.find(address);
  if (found == open_.end()) {
    std::error_code error;
    // An existing folder is not an error, so each first load of an address may call this.
    std::filesystem::create_directories(folder_, error);
    if (error) throw SqlError("Cannot create the folder " + folder_.string() + ": " + error.message());
    // A folder, a FIFO or a device in the file's place would fail late or block the worker for good.
    const auto file = folder_ / *name;
    const auto status = std::filesystem::status(file, error);
    if (!error && status.type() != std::filesystem::file_type::regular)
      throw SqlError("Cannot open the database " + file.string() + ": it is not a regular file");
    // The stop flag passed in is stopping_; if the constructor throws, nothing is stored.
    found = open_.emplace(address, std::make_unique<Connection>(file, limits_, &stopping_)).first;
  }
  // Overlapping first loads wait on the lock; the first one migrates, the rest find it done.
  if (!migrated_.contains(address)) {
    auto list = migrations_.find(address);
    if (list != migrations_.end()) {
      try {
        apply_migrations(*found->second, list->second);
      } catch (...) {
        open_.erase(found);  // no query may meet a schema that failed to build
        throw;
      }
    }
    // The address is marked even when it has no migration set; after a failed migration it stays
    // unmarked, so the next load reopens it and tries again.
    migrated_.insert(address);
  }
  return address;
}

Connection& Engine::open(const std::string& address) {
  // No lock is taken here; every caller holds mutex_.
  auto found = open_.find(address);
  if (found == open_.end()) throw SqlError("Database " + address + " is not loaded");
  return *found->second;
}

Json Engine::select(const std::string& address, std::string_view query, const Json& values) {
  std::lock_guard lock(mutex_);
  return open(address).select(query, values);
}

Json Engine::execute(const std::string& address, std::string_view query, const Json& values) {
  std::lock_guard lock(mutex_);
  return open(address).execute(query, values);
}

Json Engine::execute_batch(const std::string& address, const Json& statements) {
  std::lock_guard lock(mutex_);
  return sql::execute_batch(open(address), statements);
}

// migrated_ is kept, so reloading a closed address does not run its migrations again.
bool Engine::close(const std::optional<std::string>& address) {
  std::lock_guard lock(mutex_);
  if (!address) {
    const bool any = !open_.empty();
    open_.clear();
    return any;
  }
  return open_.erase(*address) > 0;
}

Json Engine::handle(std::string_view operation, const Args& args) {
  // Without "values" the query is bound to an empty array, which fits only a statement with no
  // parameters.
  static const Json kNoValues = Json::array();
  auto values = [&]() -> const Json& { return args.has("values") ? args.array("values") : kNoValues; };
  if (operation == "load") return load(args.text("db"));
  if (operation == "select") return select(args.text("db"), args.text("query"), values());
  if (operation == "execute") return execute(args.text("db"), args.text("query"), values());
  if (operation == "execute_batch") return execute_batch(args.text("db"), args.array("statements"));
  if (operation == "close") return close(args.optional_text("db"));
  throw SqlError("Command sql." + std::string(operation) + " is not available");
}

std::string Engine::answer(std::string_view operation, const Args& args,
                           const std::function<void(std::string)>& piece) {
  // Only select is written straight to text; every other command is answered from handle's JSON.
  if (operation != "select") return answer_text(handle(operation, args));
  static const Json kNoValues = Json::array();
  const std::string address = args.text("db");
  const std::string query = args.text("query");
  const Json& values = args.has("values") ? args.array("values") : kNoValues;
  // The lock is held for the whole select, including every call to piece.
  std::lock_guard lock(mutex_);
  return open(address).select_text(query, values, piece);
}

}  // namespace quillora::platform::sql
