/*
 * Implements the opener service. init builds the URL scope from the configured opener hosts and
 * reads the optional log path. page_script installs a click listener that posts opener.open_url.
 * call accepts only that operation and checks the URL against the scope. It then appends the
 * checked URL to the log file, or launches it through GIO and answers from on_launched.
 */
#include "opener/opener_service.hpp"

#include <gio/gio.h>

#include <fstream>

#include "core/app.hpp"

namespace quillora::platform {

void OpenerService::init(App& app) {
  scope_ = std::make_unique<UrlScope>(app.context().config.scopes.opener_hosts);
  if (const char* log = g_getenv("QUILLORA_OPENER_LOG"); log && *log) record_to_ = log;
}

// The listener takes only plain left clicks, without Alt or Meta, on anchors that have an href.
// The anchor must have target _blank, or the click must hold Ctrl or Shift, and the URL must have
// one of the four listed schemes. Anything else keeps the browser's own behaviour.
std::string OpenerService::page_script() const {
  // Runs last in the click's bubbling, so the page's own handlers can still cancel the click.
  return R"JS((() => {
  const ipc = window.__quillora_ipc;
  if (!ipc) return;
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!anchor || !anchor.hasAttribute("href")) return;
    if (anchor.target.toLowerCase() !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    ipc.post(JSON.stringify({ cmd: "opener.open_url", args: { url: url.href } })).catch(() => {});
  });
})();
)JS";
}

namespace {

// Carries the reply and URL across the asynchronous launch; it is allocated in call and freed in
// on_launched.
struct Launch {
  Reply reply;
  std::string url;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  // Taking ownership here frees the Launch on every path, success or failure.
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) return launch->reply.ok();
  launch->reply.fail("Cannot open " + launch->url + ": " + (error ? error->message : "unknown error"));
  if (error) g_error_free(error);
}

}  // namespace

void OpenerService::call(App&, std::string_view operation, const Args& args, Reply reply) {
  if (operation != "open_url") return reply.fail("Command opener." + std::string(operation) + " is not available");
  const std::string url = args.text("url");
  // The text that check returns, not the raw argument, is what gets logged or opened.
  const std::optional<std::string> allowed = scope_->check(url);
  if (!allowed) return reply.fail("Not allowed to open URL: " + url);
  if (record_to_) {
    std::ofstream log(*record_to_, std::ios::app);
    log << *allowed << '\n';
    // The stream state is checked after the write, so a file that cannot be opened or written
    // fails the call.
    if (!log) return reply.fail("Cannot record URL in " + *record_to_);
    return reply.ok();
  }
  g_app_info_launch_default_for_uri_async(allowed->c_str(), nullptr, nullptr, on_launched,
                                          new Launch{std::move(reply), *allowed});
}

}  // namespace quillora::platform
