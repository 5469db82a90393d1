/*
 * Dispatches the "fs" commands. Each worker closure checks its path against the shared scope, runs
 * the file operation and answers through the Reply. Read limits come from the configured answer
 * size, so TooLarge becomes an answer-limit error. Line readers live in lines_, keyed by ids that
 * read_text_file_lines hands out and read_text_file_lines_next names, and are dropped on the main
 * thread once a batch ends or fails.
 */
#include "fs/fs_service.hpp"

#include "core/app.hpp"
#include "fs/worker.hpp"

namespace quillora::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kDefaultLineBatch = 1000;

Json entries_json(const std::vector<DirEntry>& entries) {
  Json list = Json::array();
  for (const DirEntry& entry : entries)
    list.push_back({{"name", entry.name},
                    {"isDirectory", entry.is_directory},
                    {"isFile", entry.is_file},
                    {"isSymlink", entry.is_symlink}});
  return list;
}

}  // namespace

void FsService::init(App& app) {
  scope_ = std::make_shared<FsScope>(scope_roots(app.context().config.scopes.fs_allowed_roots));
}

void FsService::call(App& app, std::string_view operation, const Args& args, Reply reply) {
  // Copied into each worker closure, so the scope stays alive with the work.
  auto scope = scope_;
  // The answer carries the bytes as base64 (4 characters for 3 bytes) and the text in quotes; the
  // worker threads run under the application, which waits for them before `this` goes.
  const std::size_t limit = app.context().config.limits.answer_bytes;
  const auto within_answer = [limit](auto read) {
    try {
      return read();
    } catch (const TooLarge&) {
      throw std::runtime_error(answer_limit_text(limit));
    }
  };

  if (operation == "read_text_file_lines_next") {
    const std::int64_t id = args.integer("id");
    const std::int64_t count = args.has("count") ? args.integer("count") : kDefaultLineBatch;
    if (count < 1) return reply.fail("Argument \"count\" must be at least 1");
    // The closure holds its own shared_ptr, so the reader outlives its removal from lines_ while a
    // batch runs.
    auto found = lines_.find(id);
    if (found == lines_.end()) return reply.fail("No open line reader " + std::to_string(id));
    return on_worker(app, reply, [this, &app, id, open = found->second, count, within_answer, limit] {
      // Serializes batches of the same reader when two requests for one id overlap.
      std::lock_guard lock(open->mutex);
      std::vector<std::string> lines;
      try {
        lines = within_answer([&] { return open->reader.next(static_cast<std::size_t>(count), limit); });
      } catch (...) {
        // Any failure, TooLarge included, drops the reader, so a later call with this id gets "No
        // open line reader".
        app.run_on_main([this, id] { lines_.erase(id); });
        throw;
      }
      // The reader is closed with its last batch; posted before the answer, so it is gone by then.
      if (open->reader.done()) app.run_on_main([this, id] { lines_.erase(id); });
      return Json{{"lines", lines}, {"done", open->reader.done()}};
    });
  }

  // Every operation below needs "path"; read_text_file_lines_next returned earlier because it
  // names a reader by id.
  const std::string path = args.text("path");
  if (operation == "exists") {
    return on_worker(app, reply, [scope, path] {
      std::error_code error;
      // An error while looking answers false; a path outside the scope still throws from check.
      return Json(fs::exists(scope->check(path), error));
    });
  }
  if (operation == "mkdir") {
    const bool recursive = args.has("recursive") && args.boolean("recursive");
    return on_worker(app, reply, [scope, path, recursive] {
      const fs::path target = scope->check(path);
      std::error_code error;
      if (recursive) fs::create_directories(target, error);
      else fs::create_directory(target, error);
      if (error) throw std::runtime_error("Cannot make folder " + path + ": " + error.message());
      return Json(nullptr);
    });
  }
  if (operation == "read_dir") {
    return on_worker(app, reply, [scope, path] { return entries_json(read_directory(scope->check(path))); });
  }
  if (operation == "read_file") {
    // Keeps 13 characters for the wrapper and turns each 4 base64 characters into 3 bytes: a limit
    // of 1013 allows (1013 − 13) / 4 × 3 = 750 bytes.
    const std::size_t max_bytes = limit < 13 ? 0 : (limit - 13) / 4 * 3;  // {"$bytes":"<base64>"}
    return on_worker(app, reply, [scope, path, within_answer, max_bytes] {
      return Json::binary(within_answer([&] { return read_binary_file(scope->check(path), max_bytes); }));
    });
  }
  if (operation == "read_text_file") {
    // Two characters are kept for the quotes: a limit of 1000 reads at most 998 bytes.
    const std::size_t max_bytes = limit < 2 ? 0 : limit - 2;
    return on_worker(app, reply, [scope, path, within_answer, max_bytes] {
      return Json(within_answer([&] { return read_text_file(scope->check(path), max_bytes); }));
    });
  }
  if (operation == "write_text_file") {
    std::string contents = args.text("contents");
    return on_worker(app, reply, [scope, path, contents = std::move(contents)] {
      write_file_atomically(scope->check(path), contents);
      return Json(nullptr);
    });
  }
  if (operation == "read_text_file_lines") {
    // Taken on the calling thread, so every open gets its own id; the emplace is posted before the
    // answer, so the id is known to lines_ by the time the page holds it.
    const std::int64_t id = next_lines_id_++;
    return on_worker(app, reply, [this, &app, scope, path, id] {
      auto open = std::make_shared<OpenLines>(scope->check(path));
      app.run_on_main([this, id, open] { lines_.emplace(id, open); });
      return Json(id);
    });
  }
  reply.fail("Command fs." + std::string(operation) + " is not available");
}

}  // namespace quillora::platform
