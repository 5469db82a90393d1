#pragma once
// The page's SQL service: `sql.load`, `sql.select`, `sql.execute`, `sql.execute_batch`, `sql.close`.
// Database files live in the per-user configuration folder; all database work runs on a worker thread,
// never on the GTK loop.

#include <memory>

#include "core/service.hpp"
#include "sql/migration.hpp"

namespace quillora::platform::sql {
class Engine;
class Worker;
}  // namespace quillora::platform::sql

namespace quillora::platform {

class SqlService final : public Service {
 public:
  // `migrations` are applied at the first load of their address; no database is opened before.
  explicit SqlService(sql::MigrationSets migrations);
  ~SqlService() override;

  std::string_view name() const override { return "sql"; }
  void init(App& app) override;
  void call(App& app, std::string_view operation, const Args& args, Reply reply) override;
  // Interrupts the running statement, drops the queued ones and joins the worker.
  void stop(App& app) override;

 private:
  sql::MigrationSets migrations_;
  std::shared_ptr<sql::Engine> engine_;
  std::unique_ptr<sql::Worker> worker_;
};

}  // namespace quillora::platform
