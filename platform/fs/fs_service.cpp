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
  auto scope = scope_;

  if (operation == "read_text_file_lines_next") {
    const std::int64_t id = args.integer("id");
    const std::int64_t count = args.has("count") ? args.integer("count") : kDefaultLineBatch;
    if (count < 1) return reply.fail("Argument \"count\" must be at least 1");
    auto found = lines_.find(id);
    if (found == lines_.end()) return reply.fail("No open line reader " + std::to_string(id));
    return on_worker(reply, [this, &app, id, open = found->second, count] {
      std::lock_guard lock(open->mutex);
      std::vector<std::string> lines;
      try {
        lines = open->reader.next(static_cast<std::size_t>(count));
      } catch (...) {
        app.run_on_main([this, id] { lines_.erase(id); });
        throw;
      }
      // The reader is closed with its last batch; posted before the answer, so it is gone by then.
      if (open->reader.done()) app.run_on_main([this, id] { lines_.erase(id); });
      return Json{{"lines", lines}, {"done", open->reader.done()}};
    });
  }

  const std::string path = args.text("path");
  if (operation == "exists") {
    return on_worker(reply, [scope, path] {
      std::error_code error;
      return Json(fs::exists(scope->check(path), error));
    });
  }
  if (operation == "mkdir") {
    const bool recursive = args.has("recursive") && args.boolean("recursive");
    return on_worker(reply, [scope, path, recursive] {
      const fs::path target = scope->check(path);
      std::error_code error;
      if (recursive) fs::create_directories(target, error);
      else fs::create_directory(target, error);
      if (error) throw std::runtime_error("Cannot make folder " + path + ": " + error.message());
      return Json(nullptr);
    });
  }
  if (operation == "read_dir") {
    return on_worker(reply, [scope, path] { return entries_json(read_directory(scope->check(path))); });
  }
  if (operation == "read_file") {
    return on_worker(reply, [scope, path] { return Json(read_binary_file(scope->check(path))); });
  }
  if (operation == "read_text_file") {
    return on_worker(reply, [scope, path] { return Json(read_text_file(scope->check(path))); });
  }
  if (operation == "write_text_file") {
    std::string contents = args.text("contents");
    return on_worker(reply, [scope, path, contents = std::move(contents)] {
      write_file_atomically(scope->check(path), contents);
      return Json(nullptr);
    });
  }
  if (operation == "read_text_file_lines") {
    const std::int64_t id = next_lines_id_++;
    return on_worker(reply, [this, &app, scope, path, id] {
      auto open = std::make_shared<OpenLines>(scope->check(path));
      app.run_on_main([this, id, open] { lines_.emplace(id, open); });
      return Json(id);
    });
  }
  reply.fail("Command fs." + std::string(operation) + " is not available");
}

}  // namespace quillora::platform
