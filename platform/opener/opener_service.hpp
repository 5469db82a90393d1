#pragma once
// "opener.open_url": hands an allowed URL to the desktop's default handler (GIO). Its page script
// takes over clicks on links that would open a new browsing context and sends them here.
//
// When the environment variable QUILLORA_OPENER_LOG names a file at start, URLs that pass the check
// are appended to it, one a line, instead of being opened (tests). The page cannot set it.

#include <memory>
#include <optional>
#include <string>

#include "core/service.hpp"
#include "opener/url_scope.hpp"

namespace quillora::platform {

class OpenerService final : public Service {
 public:
  std::string_view name() const override { return "opener"; }
  void init(App& app) override;
  std::string page_script() const override;
  void call(App& app, std::string_view operation, const Args& args, Reply reply) override;

 private:
  std::unique_ptr<UrlScope> scope_;
  std::optional<std::string> record_to_;
};

}  // namespace quillora::platform
