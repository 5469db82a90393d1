#include "core/bridge.hpp"

#include "core/app.hpp"

namespace quillora::platform {

void Bridge::handle(std::string_view text, Reply reply) {
  Json request = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) return reply.fail("Malformed request: not a JSON object");
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return reply.fail("Malformed request: missing \"cmd\"");
  Json args = request.value("args", Json::object());
  if (args.is_null()) args = Json::object();
  if (!args.is_object()) return reply.fail("Malformed request: \"args\" must be an object");

  const std::string& command = cmd->get_ref<const std::string&>();
  try {
    route(command, args, reply);
  } catch (const std::exception& error) {
    reply.fail(error.what());
  }
}

void Bridge::route(const std::string& command, const Json& args, Reply& reply) {
  const Args checked(args);
  const auto dot = command.find('.');
  if (dot == std::string::npos) {
    if (!app_.invoke_handler_ || !app_.invoke_handler_(app_, command, checked, reply))
      reply.fail("Unknown command: " + command);
    return;
  }
  if (!app_.context().config.granted_commands.contains(command))
    return reply.fail("Command " + command + " is not allowed");
  Service* service = app_.service(std::string_view(command).substr(0, dot));
  if (!service) return reply.fail("Command " + command + " is not available");
  service->call(app_, std::string_view(command).substr(dot + 1), checked, reply);
}

std::int64_t Bridge::listen(const std::string& event) {
  const std::int64_t id = next_listener_++;
  listeners_[event].insert(id);
  return id;
}

void Bridge::unlisten(const std::string& event, std::int64_t id) {
  auto found = listeners_.find(event);
  if (found == listeners_.end()) return;
  found->second.erase(id);
  if (found->second.empty()) listeners_.erase(found);
}

bool Bridge::has_listener(const std::string& event) const { return listeners_.contains(event); }

std::string Bridge::page_script() const {
  // The raw channel: the page's own bridge module builds invoke/listen on top of it.
  std::string script = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.quillora_ipc;
  const parts = handlers && handlers.quillora_part;
  if (!handler || !parts) return;
  // A large answer comes as {answer}: its text is taken in parts, two asked for at a time, until the
  // shell says there are no more (null), and joined.
  const whole = async ({ answer }) => {
    const texts = [];
    let next = 0;
    let ended = false;
    const take = async () => {
      while (!ended) {
        const index = next++;
        const text = await parts.postMessage([answer, index]);
        if (text === null) ended = true;
        else texts[index] = text;
      }
    };
    await Promise.all([take(), take()]);
    return texts.join("");
  };
  const post = (text) => handler.postMessage(String(text)).then((reply) => (typeof reply === "string" ? reply : whole(reply)));
  const ipc = { post, receive: null };
  Object.defineProperty(window, "__quillora_ipc", { value: ipc, enumerable: false, configurable: false, writable: false });
})();
)JS";
  for (const auto& service : app_.services_) script += service->page_script();
  return script;
}

}  // namespace quillora::platform
