/*
 * Turns a request's JSON text into a command and its arguments and routes it to the shell's invoke
 * handler or to a service. Small requests are parsed by handle on the calling thread. Large ones
 * go to handle_large, which parses on a spawned thread and then dispatches on the main thread.
 * listen and unlisten keep, per event, the set of listener ids that has_listener checks.
 * page_script gives the page its raw channel, followed by each service's own script.
 */
#include "core/bridge.hpp"

#include <system_error>

#include "core/app.hpp"

namespace quillora::platform {

Bridge::Request Bridge::parse(std::string_view text) {
  // With exceptions turned off, a syntax error yields a discarded value instead of throwing.
  Json request = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) throw std::runtime_error("Malformed request: not a JSON object");
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    throw std::runtime_error("Malformed request: missing \"cmd\"");
  auto args = request.find("args");
  // A missing or null "args" becomes an empty object, so services always receive an object.
  if (args == request.end() || args->is_null())
    return {cmd->get<std::string>(), std::make_shared<const Json>(Json::object())};
  if (!args->is_object()) throw std::runtime_error("Malformed request: \"args\" must be an object");
  // The arguments are moved out of the parsed request into shared storage that Args and any later
  // reply can hold on to.
  return {cmd->get<std::string>(), std::make_shared<const Json>(std::move(*args))};
}

void Bridge::dispatch(const Request& request, Reply reply) {
  // Any exception thrown while routing, including one from a service's call, becomes the reply's
  // failure text.
  try {
    route(request.command, request.args, reply);
  } catch (const std::exception& error) {
    reply.fail(error.what());
  }
}

void Bridge::handle(std::string_view text, Reply reply) {
  Request request;
  try {
    request = parse(text);
  } catch (const std::exception& error) {
    return reply.fail(error.what());
  }
  dispatch(request, std::move(reply));
}

void Bridge::handle_large(std::string_view text, std::shared_ptr<const void> owner, Reply reply) {
  try {
    // `text` points into memory kept alive by `owner`. The lambda captures `owner` so that the
    // text stays valid until parsing is done.
    app_.spawn([app = &app_, text, owner = std::move(owner), reply]() mutable {
      auto request = std::make_shared<Request>();
      try {
        *request = parse(text);
      } catch (const std::exception& error) {
        return reply.fail(error.what());
      }
      // The request buffer is released as soon as parsing ends, before waiting for the main
      // thread.
      owner.reset();
      // Dropped unrun once the application is closing; the reply then answers nothing.
      app->run_on_main([app, request, reply] { app->bridge().dispatch(*request, reply); });
    });
  } catch (const std::system_error& error) {
    // spawn rethrows std::system_error when no thread can be started, and the request is then
    // failed at once.
    reply.fail(std::string("Cannot read the request: ") + error.what());
  }
}

void Bridge::route(const std::string& command, const std::shared_ptr<const Json>& args, Reply& reply) {
  const Args checked(args);
  const auto dot = command.find('.');
  // A command without a dot is a shell command. It fails as unknown when there is no invoke
  // handler or the handler returns false.
  if (dot == std::string::npos) {
    if (!app_.invoke_handler_ || !app_.invoke_handler_(app_, command, checked, reply))
      reply.fail("Unknown command: " + command);
    return;
  }
  // The full command, such as "clipboard.read_text", must be granted. Granting a service name
  // alone does not let any of its commands through.
  if (!app_.context().config.granted_commands.contains(command))
    return reply.fail("Command " + command + " is not allowed");
  // The command is split at its first dot: "autostart.enable" gives service "autostart" and
  // operation "enable", while "a.b.c" gives service "a" and operation "b.c".
  Service* service = app_.service(std::string_view(command).substr(0, dot));
  if (!service) return reply.fail("Command " + command + " is not available");
  service->call(app_, std::string_view(command).substr(dot + 1), checked, reply);
}

std::int64_t Bridge::listen(const std::string& event) {
  // Every listen gets a fresh id. Listening twice to one event gives two ids, and the event keeps
  // a listener until both are removed.
  const std::int64_t id = next_listener_++;
  listeners_[event].insert(id);
  return id;
}

void Bridge::unlisten(const std::string& event, std::int64_t id) {
  auto found = listeners_.find(event);
  // Unlistening an event that has no listeners does nothing, and so does an id that was never
  // given out.
  if (found == listeners_.end()) return;
  found->second.erase(id);
  // An empty set is removed so that has_listener is true only while some id remains.
  if (found->second.empty()) listeners_.erase(found);
}

bool Bridge::has_listener(const std::string& event) const { return listeners_.contains(event); }

// whole runs two take loops over one shared counter, each loop asking for the next part index.
// Parts are stored by index, so they join in order even when they arrive out of order. Both loops
// stop once any part comes back as "end".
std::string Bridge::page_script() const {
  // The raw channel, over the web extension's messages: the page's own bridge module builds
  // invoke/listen on top of it. Large requests go over the local origin, where the shell reads and
  // parses them off the main loop; large answers, to either, come in parts.
  std::string script = R"JS((() => {
  const native = window.__quillora_native;
  if (!native) return;
  delete window.__quillora_native;
  // One exchange with the shell: [kind, value] of its reply, or a rejection with its error text.
  const ask = (send) =>
    new Promise((resolve, reject) => send((kind, value) => (kind === "error" ? reject(value) : resolve([kind, value]))));
  // A large answer is kept by the shell and named: its text is taken in parts, two asked for at a
  // time, until the shell says there are no more, and joined.
  const whole = async (answer) => {
    const texts = [];
    let next = 0;
    let ended = false;
    const take = async () => {
      while (!ended) {
        const index = next++;
        const [kind, text] = await ask((done) => native.part(answer, index, done));
        if (kind === "end") ended = true;
        else texts[index] = text;
      }
    };
    await Promise.all([take(), take()]);
    return texts.join("");
  };
  const road = ")JS" + std::string(kLargeMessagePath) +
                       R"JS(";
  const large = )JS" + std::to_string(kLargeMessage) +
                       R"JS(;
  const post = async (text) => {
    if (text.length <= large) {
      const [kind, answer] = await ask((done) => native.post(text, done));
      return kind === "parked" ? whole(answer) : answer;
    }
    const response = await fetch(road, { method: "POST", body: text, cache: "no-store" });
    const answer = await response.text();
    if (response.status === )JS" +
                       std::to_string(kParkedStatus) + R"JS() return whole(Number(answer));
    if (!response.ok) throw new Error(answer);
    return answer;
  };
  const ipc = { post: (text) => post(String(text)), receive: null };
  Object.defineProperty(window, "__quillora_ipc", { value: ipc, enumerable: false, configurable: false, writable: false });
})();
)JS";
  // Each service's script is appended after the channel's, so it runs once the channel setup has
  // run.
  for (const auto& service : app_.services_) script += service->page_script();
  return script;
}

}  // namespace quillora::platform
