// The route table: every path the service answers, with what it asks before
// the body, where it runs and what it calls. The work is in each family's service.
#include "http/routes.h"

#include "http/api.h"
#include "http/api_internal.h"

namespace quillora::http {

namespace {

using detail::ok;
using detail::okPieces;
using detail::okText;
using detail::parseBody;
using Answer = std::optional<Response>;

// Splits a path at '/' into the parts between slashes, starting at index 1 on the assumption that
// the first character is the leading slash; inner empty parts are kept, so "/a//b" gives "a", "",
// "b".
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 1;
  // The `<=` lets the part after the last slash be taken even when it is empty: "/" gives one
  // empty part, which the trailing rule below then drops, leaving no parts.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  // Only the final empty part goes: "/x//" gives "x", "", "" and then "x", "", so it still fits no
  // one-part pattern.
  if (!parts.empty() && parts.back().empty()) parts.pop_back();  // "/x/" is "/x"
  return parts;
}

// Whether the parts fit the pattern; those that fill its {names} are added to `params`.
bool fits(std::string_view pattern, const std::vector<std::string_view>& parts, std::vector<std::string>* params) {
  // Walks the pattern's parts with the same slash scan as splitPath, keeping `i` in step with the
  // request's parts.
  std::size_t i = 0;
  std::size_t start = 1;
  while (start <= pattern.size()) {
    auto end = pattern.find('/', start);
    if (end == std::string_view::npos) end = pattern.size();
    const auto expected = pattern.substr(start, end - start);
    // The pattern has more parts than the path, so it cannot fit.
    if (i == parts.size()) return false;
    // A part counts as a parameter only by its leading '{'; it then takes any one path part,
    // including an empty one, so "/teams//members" fills {id} with "".
    const bool param = expected.starts_with('{');
    if (!param && parts[i] != expected) return false;
    // Parameters can be pushed before a later part fails, so a caller that needs them clean passes
    // null first and collects only once the route is chosen.
    if (param && params) params->emplace_back(parts[i]);
    ++i;
    start = end + 1;
  }
  // A path with parts left over, such as "/teams/7/members/3/x" against
  // "/teams/{id}/members/{userId}", does not fit.
  return i == parts.size();
}

}  // namespace

// The first route in table order that fits both path and method wins. Routes that fit the path
// under another method add their methods to `allow`: DELETE "/teams" meets GET and POST and ends
// with "GET, HEAD, POST" and no route.
Match matchRoute(std::span<const Route> routes, std::string_view method, std::string_view path) {
  // A table entry with method "HEAD" could therefore never be matched.
  if (method == "HEAD") method = "GET";  // the server leaves the body out
  const auto parts = splitPath(path);
  Match match;
  for (const auto& route : routes) {
    // The first pass collects nothing, so a route whose method differs leaves match.params empty.
    if (!fits(route.pattern, parts, nullptr)) continue;
    if (route.method == method) {
      match.route = &route;
      // The second pass fills params only for the chosen route, in the order its {names} appear.
      fits(route.pattern, parts, &match.params);
      return match;
    }
    // `allow` is filled only while no route has matched; a match returns at once, and whatever was
    // gathered until then goes unused.
    if (!match.allow.empty()) match.allow += ", ";
    match.allow += route.method;
    // A GET route also takes HEAD, since HEAD is served through it.
    if (route.method == "GET") match.allow += ", HEAD";
  }
  return match;
}

// The table is a function-local static, built on the first call and living for the whole program,
// so the returned span never dangles. Its handlers are captureless lambdas that convert to the
// Handler function pointer.
std::span<const Route> Api::routes() {
  using enum Access;
  using enum BodyCap;
  using enum http::Lane;  // not Api::Lane, an alias, which `using enum` cannot name
  static const Route table[] = {
        {"GET", "/app-config", open, standard, memory,
         [](Api& api, const Call&) -> Answer {
             Response config;
             // The envelope is sent as the body as it stands, without going through ok().
             config.body = *api.appConfig_.envelope();
             return config;
         }},

        {"POST", "/auth/request-code", open, standard, mail,
         [](Api& api, const Call& c) -> Answer {
             // Answers ok(nullptr) whenever requestCode returns without throwing.
             api.auth_.requestCode(parseBody(c.request), c.request.clientAddress);
             return ok(nullptr);
         }},
        {"POST", "/auth/verify-code", open, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             return ok(api.auth_.verifyCode(parseBody(c.request), c.request.clientAddress));
         }},
        {"GET", "/auth/me", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer { return ok(auth::userJson(api.user(c.request))); }},
        {"PATCH", "/auth/me", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             return ok(api.auth_.updateMe(u, parseBody(c.request)));
         }},
        // The token to revoke is the one sent; an unknown one changes nothing.
        {"POST", "/auth/logout", open, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             // The route is open, so no token is checked first; the raw Authorization header is
             // handed over as sent.
             api.auth_.logout(c.request.authorization);
             return ok(nullptr);
         }},

        {"GET", "/community/prompts", open, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             // data is spliced in as it stands, so it must already be JSON text, while cursor is
             // serialised by dump(). With data "[]", a null cursor and hasMore false the body is
             // {"success":true,"data":[],"cursor":null,"hasMore":false}.
             auto page = api.community_.list(parseQuery(c.query));
             Response list;
             list.body = "{\"success\":true,\"data\":" + page.data + ",\"cursor\":" + page.cursor.dump() +
                         ",\"hasMore\":" + (page.hasMore ? "true" : "false") + "}";
             return list;
         }},
        {"GET", "/community/prompts/{id}", open, standard, worker,
         [](Api& api, const Call& c) -> Answer { return ok(api.community_.details(c.params[0])); }},
        {"PATCH", "/community/prompts/{id}", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             // params[0] is the {id} part of the path.
             return ok(api.community_.update(u.id, c.params[0], parseBody(c.request)));
         }},
        {"DELETE", "/community/prompts/{id}", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             return ok(api.community_.remove(api.user(c.request).id, c.params[0]));
         }},
        {"GET", "/community/categories", open, standard, worker,
         [](Api& api, const Call&) -> Answer { return ok(api.community_.categories()); }},
        {"POST", "/community/publish", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             return ok(api.community_.publish(u.id, parseBody(c.request)));
         }},
        {"POST", "/community/vote", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             return ok(api.community_.vote(u.id, parseBody(c.request)));
         }},
        {"POST", "/community/fork", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             return ok(api.community_.fork(u.id, parseBody(c.request)));
         }},
        {"GET", "/community/me/votes", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             auto params = parseQuery(c.query);
             // Without a promptIds query parameter an empty list string is passed; count() is
             // checked first so operator[] never adds the key.
             return ok(api.community_.myVotes(u.id, params.count("promptIds") ? params["promptIds"] : ""));
         }},
        {"GET", "/community/me/prompts", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer { return okText(api.community_.myPrompts(api.user(c.request).id)); }},

        {"GET", "/llm/providers", open, standard, memory,
         [](Api& api, const Call&) -> Answer { return okText(api.llm_.providersJson()); }},
        {"GET", "/llm/keys", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer { return ok(api.llm_.keys(api.user(c.request).id)); }},
        {"POST", "/llm/keys", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             // later() wraps `done`; the service answers through it, possibly from another thread.
             api.llm_.saveKey(u.id, parseBody(c.request), api.later(c.request, c.path, c.done));
             // Empty: the server waits for `done` instead of answering now.
             return std::nullopt;
         }},
        {"DELETE", "/llm/keys/{providerId}", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             // Answers ok(nullptr) once deleteKey returns without throwing.
             api.llm_.deleteKey(api.user(c.request).id, c.params[0]);
             return ok(nullptr);
         }},
        {"GET", "/llm/history", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             return ok(api.llm_.history(u.id, parseQuery(c.query)));
         }},
        {"POST", "/llm/execute", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             auto body = parseBody(c.request);
             // Answered later through `done`, like the other AI calls below.
             api.llm_.execute(u.id, body, api.later(c.request, c.path, c.done));
             return std::nullopt;
         }},
        {"POST", "/llm/enhance", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             auto body = parseBody(c.request);
             api.llm_.enhance(u.id, body, api.later(c.request, c.path, c.done));
             return std::nullopt;
         }},
        {"POST", "/llm/generate", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             auto body = parseBody(c.request);
             api.llm_.generate(u.id, body, api.later(c.request, c.path, c.done));
             return std::nullopt;
         }},

        // Library-sized bodies: read as they are parsed.
        {"POST", "/sync/push", syncBudget, library, bulk,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             // Unlike parseBody, the body reaches push unparsed as raw text, after only this
             // check.
             detail::requireJsonBody(c.request);
             return ok(api.sync_.push(u.id, c.request.body));
         }},
        {"POST", "/sync/pull", syncBudget, standard, bulk,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             // The pull result goes out through okPieces rather than ok, and the route runs on the
             // bulk lane.
             return okPieces(api.sync_.pull(u.id, parseBody(c.request)));
         }},
        {"POST", "/sync/resolve-conflict", syncBudget, library, bulk,
         [](Api& api, const Call& c) -> Answer {
             auto u = api.user(c.request);
             detail::requireJsonBody(c.request);
             return ok(api.sync_.resolveConflict(u.id, c.request.body));
         }},
        {"GET", "/sync/devices", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer { return ok(api.sync_.devices(api.user(c.request).id)); }},
        {"GET", "/sync/status", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer { return ok(api.sync_.status(api.user(c.request).id)); }},

        {"GET", "/teams", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer { return ok(api.teams_.list(api.user(c.request).id)); }},
        {"POST", "/teams", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             // Taking the id in its own statement makes the sign-in lookup run before the body is
             // parsed; inside one call the order in which arguments are evaluated is unspecified.
             // The same holds for the `u` and `id` locals of the other routes.
             const std::string id = api.user(c.request).id;
             return ok(api.teams_.create(id, parseBody(c.request)));
         }},
        {"GET", "/teams/{id}", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer { return ok(api.teams_.get(api.user(c.request).id, c.params[0])); }},
        {"GET", "/teams/{id}/members", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             return ok(api.teams_.members(api.user(c.request).id, c.params[0]));
         }},
        {"POST", "/teams/{id}/members", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             const std::string id = api.user(c.request).id;
             return ok(api.teams_.addMember(id, c.params[0], parseBody(c.request)));
         }},
        {"PATCH", "/teams/{id}/members/{userId}", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             const std::string id = api.user(c.request).id;
             // params[0] is the team's {id}, params[1] the {userId}, in pattern order.
             return ok(api.teams_.setRole(id, c.params[0], c.params[1], parseBody(c.request)));
         }},
        {"DELETE", "/teams/{id}/members/{userId}", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             api.teams_.removeMember(api.user(c.request).id, c.params[0], c.params[1]);
             return ok(nullptr);
         }},
        {"GET", "/teams/{id}/prompts", signIn, standard, bulk,
         [](Api& api, const Call& c) -> Answer {
             // A team's prompt list runs on the bulk lane and answers in pieces through okPieces.
             return okPieces(api.teams_.prompts(api.user(c.request).id, c.params[0]));
         }},
        {"POST", "/teams/{id}/prompts", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             const std::string id = api.user(c.request).id;
             return ok(api.teams_.publish(id, c.params[0], parseBody(c.request)));
         }},
        {"DELETE", "/teams/{id}/prompts/{promptId}", signIn, standard, worker,
         [](Api& api, const Call& c) -> Answer {
             // params[0] is the team, params[1] the {promptId}.
             api.teams_.deletePrompt(api.user(c.request).id, c.params[0], c.params[1]);
             return ok(nullptr);
         }},
    };
  // The array converts to a span over all its entries; matchRoute scans them in this order.
  return table;
}

}  // namespace quillora::http
