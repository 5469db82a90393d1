/*
 * Connects the page's `sql.*` commands to one Engine running on one Worker thread: init builds
 * both, call queues each command as a task that answers through its reply, and stop or destruction
 * interrupts the engine before the worker is reset, so the join does not wait for a long
 * statement.
 */
#include "sql/sql_service.hpp"

#include "core/app.hpp"
#include "core/paths.hpp"
#include "sql/engine.hpp"
#include "sql/worker.hpp"

namespace quillora::platform {

SqlService::SqlService(sql::MigrationSets migrations) : migrations_(std::move(migrations)) {}

// The worker goes first (dropping queued work), then the engine closes the databases.
SqlService::~SqlService() {
  if (engine_) engine_->stop();
  worker_.reset();
}

void SqlService::init(App& app) {
  const auto& config = app.context().config;
  engine_ =
      std::make_shared<sql::Engine>(app_config_dir(config.identity.identifier), std::move(migrations_),
                                    sql::StatementLimits{config.limits.sql_statement, config.limits.answer_bytes});
  worker_ = std::make_unique<sql::Worker>();
}

void SqlService::stop(App&) {
  if (!engine_) return;
  engine_->stop();
  worker_.reset();
}

void SqlService::call(App&, std::string_view operation, const Args& args, Reply reply) {
  if (!worker_) return reply.fail("The application is ending");
  // The task keeps its own copies of the engine pointer and of the operation text, so it stays
  // valid after call returns.
  worker_->post([engine = engine_, operation = std::string(operation), args = args.share(), reply] {
    try {
      reply.ok_text(engine->answer(operation, Args(*args), [&](std::string piece) { reply.more(std::move(piece)); }));
    } catch (const std::exception& error) {
      reply.fail(error.what());
    }
  });
}

}  // namespace quillora::platform
