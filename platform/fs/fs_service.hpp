#pragma once
// The page's file-system commands ("fs.<operation>"), each checked against the scope before it runs.
// File work runs on a worker thread; the answer goes back through the Reply.

#include <cstdint>
#include <map>
#include <memory>

#include "core/service.hpp"
#include "fs/files.hpp"
#include "fs/scope.hpp"

namespace quillora::platform {

class FsService final : public Service {
 public:
  std::string_view name() const override { return "fs"; }
  void init(App& app) override;
  void call(App& app, std::string_view operation, const Args& args, Reply reply) override;

  // The dialog service adds the files the user picks. Valid after init.
  FsScope& scope() { return *scope_; }

 private:
  struct OpenLines {
    std::mutex mutex;
    LineReader reader;
    explicit OpenLines(const std::filesystem::path& path) : reader(path) {}
  };

  std::shared_ptr<FsScope> scope_;
  std::map<std::int64_t, std::shared_ptr<OpenLines>> lines_;  // main thread only
  std::int64_t next_lines_id_ = 1;
};

}  // namespace quillora::platform
