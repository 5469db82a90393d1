// Routing of the AI, sync and teams families: paths and methods here, the work
// in each family's service.
#include "common/error.h"
#include "http/api.h"
#include "http/api_internal.h"

namespace quillora::http {

using detail::matches;
using detail::ok;
using detail::okText;
using detail::parseBody;

namespace {

Response methodNotAllowed() { return errorResponse(405, "Method not allowed"); }

}  // namespace

// Each branch matches the path segments against one pattern and then checks the method, so a known
// path with the wrong method gets 405 and an unknown one 404.
std::optional<Response> Api::routeLlm(const Request& r, const std::vector<std::string>& parts, const std::string& path,
                                      const std::string& query, const Done& done) {
    const std::string& m = detail::routingMethod(r);
    auto is = [&](std::initializer_list<const char*> expected) { return matches(parts, expected); };
    auto user = [&] { return this->user(r); };

    if (is({"llm", "providers"})) {
        if (m != "GET") return methodNotAllowed();
        return okText(llm_.providersJson());
    }
    if (is({"llm", "keys"})) {
        if (m == "GET") return ok(llm_.keys(user().id));
        if (m != "POST") return methodNotAllowed();
        auto u = user();
        // The key is answered later through the finish closure; returning no response tells handle
        // to wait for done.
        llm_.saveKey(u.id, parseBody(r), later(r, path, done));
        return std::nullopt;
    }
    if (is({"llm", "keys", "*"})) {
        if (m != "DELETE") return methodNotAllowed();
        // The third segment names the key to delete.
        llm_.deleteKey(user().id, parts[2]);
        return ok(nullptr);
    }
    if (is({"llm", "history"})) {
        if (m != "GET") return methodNotAllowed();
        auto u = user();
        // The user is authenticated before the query is parsed, so a bad token is refused before a
        // bad query.
        return ok(llm_.history(u.id, parseQuery(query)));
    }
    if (is({"llm", "execute"}) || is({"llm", "enhance"}) || is({"llm", "generate"})) {
        if (m != "POST") return methodNotAllowed();
        auto u = user();
        // Body and closure are made before dispatch, so a bad body fails here with an immediate
        // answer and no provider call is started.
        auto body = parseBody(r);
        auto finish = later(r, path, done);
        if (parts[1] == "execute") llm_.execute(u.id, body, std::move(finish));
        else if (parts[1] == "enhance") llm_.enhance(u.id, body, std::move(finish));
        else llm_.generate(u.id, body, std::move(finish));
        return std::nullopt;
    }
    return errorResponse(404, "Not found");
}

Response Api::routeSync(const Request& r, const std::vector<std::string>& parts) {
    const std::string& m = detail::routingMethod(r);
    // Only two-segment paths exist; names are checked before the method, so an unknown name is 404
    // even with a wrong method.
    if (parts.size() != 2) return errorResponse(404, "Not found");
    const std::string& what = parts[1];
    const bool post = what == "push" || what == "pull" || what == "resolve-conflict";
    const bool get = what == "devices" || what == "status";
    if (!post && !get) return errorResponse(404, "Not found");
    if ((post && m != "POST") || (get && m != "GET")) return methodNotAllowed();
    auto u = user(r);
    if (what == "devices") return ok(sync_.devices(u.id));
    if (what == "status") return ok(sync_.status(u.id));
    // Pull is written in pieces and may be sent chunked.
    if (what == "pull") return detail::okPieces(sync_.pull(u.id, parseBody(r)));
    // Library-sized bodies: read as they are parsed.
    detail::requireJsonBody(r);
    // Push and conflict resolution get the raw body text; only its declared type is checked here.
    if (what == "push") return ok(sync_.push(u.id, r.body));
    return ok(sync_.resolveConflict(u.id, r.body));
}

Response Api::routeTeams(const Request& r, const std::vector<std::string>& parts) {
    const std::string& m = detail::routingMethod(r);
    auto is = [&](std::initializer_list<const char*> expected) { return matches(parts, expected); };
    // Every shape of teams path is recognised first, so any other shape is 404 before methods are
    // considered.
    const bool known = is({"teams"}) || is({"teams", "*"}) || is({"teams", "*", "members"}) ||
                       is({"teams", "*", "members", "*"}) || is({"teams", "*", "prompts"}) ||
                       is({"teams", "*", "prompts", "*"});
    if (!known) return errorResponse(404, "Not found");
    auto allowed = [&](std::initializer_list<const char*> methods) {
        for (const char* x : methods)
            if (m == x) return true;
        return false;
    };
    // Allowed methods by depth: the team list takes GET and POST, one team GET, its members or
    // prompts GET and POST, one member PATCH and DELETE, and one team prompt DELETE.
    if (parts.size() == 1 && !allowed({"GET", "POST"})) return methodNotAllowed();
    if (parts.size() == 2 && !allowed({"GET"})) return methodNotAllowed();
    if (parts.size() == 3 && !allowed({"GET", "POST"})) return methodNotAllowed();
    if (is({"teams", "*", "members", "*"}) && !allowed({"PATCH", "DELETE"})) return methodNotAllowed();
    if (is({"teams", "*", "prompts", "*"}) && !allowed({"DELETE"})) return methodNotAllowed();

    const std::string id = user(r).id;
    if (parts.size() == 1) return ok(m == "GET" ? teams_.list(id) : teams_.create(id, parseBody(r)));
    const std::string& team = parts[1];
    if (parts.size() == 2) return ok(teams_.get(id, team));
    if (parts[2] == "members") {
        if (parts.size() == 3) return ok(m == "GET" ? teams_.members(id, team) : teams_.addMember(id, team, parseBody(r)));
        if (m == "PATCH") return ok(teams_.setRole(id, team, parts[3], parseBody(r)));
        // After the method checks, DELETE is the only other method left for one member.
        teams_.removeMember(id, team, parts[3]);
        return ok(nullptr);
    }
    // The team's prompt list goes out in pieces; POST publishes a prompt to the team.
    if (parts.size() == 3) return m == "GET" ? detail::okPieces(teams_.prompts(id, team)) : ok(teams_.publish(id, team, parseBody(r)));
    // Only DELETE reaches here for a single team prompt.
    teams_.deletePrompt(id, team, parts[3]);
    return ok(nullptr);
}

}  // namespace quillora::http
