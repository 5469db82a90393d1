#pragma once
// "autostart.enable", "autostart.disable", "autostart.is_enabled": the per-user autostart entry,
// named after the product, that starts this executable with the launch arguments given here.

#include <filesystem>
#include <string>
#include <vector>

#include "core/service.hpp"

namespace quillora::platform {

class AutostartService final : public Service {
 public:
  explicit AutostartService(std::vector<std::string> launch_args) : launch_args_(std::move(launch_args)) {}
  std::string_view name() const override { return "autostart"; }
  // Takes the product name and this executable's own path for the entry.
  void init(App& app) override;
  void call(App& app, std::string_view operation, const Args& args, Reply reply) override;

 private:
  std::vector<std::string> launch_args_;
  std::filesystem::path entry_path_;
  std::string entry_;
};

}  // namespace quillora::platform
