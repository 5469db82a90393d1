#include "http/api.h"
#include "http/api_internal.h"

#include <algorithm>
#include <iostream>

#include "common/error.h"
#include "common/json_fields.h"
#include "common/text.h"
#include "storage/database.h"
#include "textkit/utf8.hpp"

namespace quillora::http {
namespace {

using json = nlohmann::json;

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 1;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (!parts.empty() && parts.back().empty()) parts.pop_back();  // "/x/" is "/x"
    return parts;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string formDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') out += ' ';
        else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else out += s[i];
    }
    return out;
}

bool isJsonContentType(const std::string& value) {
    std::string v;
    for (char c : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto semi = v.find(';');
    std::string type = v.substr(0, semi);
    type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
    return type == "application/json";
}

void logError(const Request& r, const std::string& path, const std::exception& e) {
    std::cerr << json{{"event", "request_failed"}, {"method", r.method}, {"path", path}, {"error", e.what()}}.dump(
                     -1, ' ', false, json::error_handler_t::replace)
              << std::endl;
}

// The answer to the exception being handled; only ApiError texts reach the client.
Response failure(const Request& r, const std::string& path) {
    try {
        throw;
    } catch (const ApiError& e) {
        return errorResponse(e.status(), e.what());
    } catch (const std::exception& e) {
        logError(r, path, e);
    } catch (...) {
    }
    return errorResponse(500, "Something went wrong on our side. Please try again.");
}

}  // namespace

namespace detail {

Response ok(const json& data) { return {200, json{{"success", true}, {"data", data}}.dump(), {}}; }

Response okText(std::string dataJson) {
    // Answers of a megabyte (a library pull) are wrapped in place, not copied.
    static constexpr std::string_view prefix = "{\"success\":true,\"data\":";
    dataJson.reserve(dataJson.size() + prefix.size() + 1);
    dataJson.insert(0, prefix);
    dataJson += '}';
    return {200, std::move(dataJson), {}};
}

void requireJsonBody(const Request& r) {
    if (!isJsonContentType(r.contentType)) throw ApiError(415, "Content-Type must be application/json");
}

json parseBody(const Request& r) {
    requireJsonBody(r);
    json body = json::parse(r.body, nullptr, false);
    if (body.is_discarded()) throw badRequest("The request body is not valid JSON");
    fields::refuseNul(body);
    return body;
}

const std::string& routingMethod(const Request& r) {
    static const std::string get = "GET";
    return r.method == "HEAD" ? get : r.method;
}

bool matches(const std::vector<std::string>& parts, std::initializer_list<const char*> expected) {
    if (parts.size() != expected.size()) return false;
    std::size_t i = 0;
    for (const char* e : expected) {
        if (std::string_view(e) != "*" && parts[i] != e) return false;
        ++i;
    }
    return true;
}

}  // namespace detail

using detail::ok;
using detail::parseBody;

std::string errorEnvelope(const std::string& message) {
    return json{{"success", false}, {"data", nullptr}, {"error", message}}.dump();
}

Response errorResponse(int status, const std::string& message) { return {status, errorEnvelope(message), {}}; }

std::map<std::string, std::string> parseQuery(const std::string& query) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start < query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string_view pair(query.data() + start, end - start);
        auto eq = pair.find('=');
        std::string key = formDecode(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
        if (!textkit::is_valid_utf8(key) || !textkit::is_valid_utf8(value)) throw invalid("The query text is not valid UTF-8");
        if (text::hasNul(key) || text::hasNul(value)) throw invalid("The query text cannot contain a NUL character");
        out.emplace(std::move(key), std::move(value));  // the first occurrence wins
        start = end + 1;
    }
    return out;
}

Api::Api(const Settings& settings, auth::AuthService& auth, appconfig::AppConfigStore& appConfig,
         community::CommunityService& community, llm::LlmService& llm, sync::SyncService& sync,
         teams::TeamsService& teams)
    : settings_(settings),
      auth_(auth),
      appConfig_(appConfig),
      community_(community),
      llm_(llm),
      sync_(sync),
      teams_(teams) {}

Api::Lane Api::laneOf(const Request& r) const {
    if (r.method == "OPTIONS") return Lane::memory;
    const auto q = r.target.find('?');
    if (detail::routingMethod(r) == "GET" && r.target.compare(0, q, "/app-config") == 0) return Lane::memory;
    if (detail::routingMethod(r) == "GET" && r.target.compare(0, q, "/llm/providers") == 0) return Lane::memory;
    if (r.method == "POST" && r.target.compare(0, q, "/auth/request-code") == 0) return Lane::mail;
    return Lane::worker;
}

Response Api::handle(const Request& r) noexcept {
    // Only routes that answer at once come here (see laneOf).
    std::optional<Response> out;
    handle(r, [&out](Response response) { out = std::move(response); });
    return out ? std::move(*out) : errorResponse(500, "Something went wrong on our side. Please try again.");
}

void Api::handle(const Request& r, Done done) noexcept {
    auto q = r.target.find('?');
    std::string path = r.target.substr(0, q);
    std::string query = q == std::string::npos ? std::string() : r.target.substr(q + 1);
    std::optional<Response> response;
    try {
        response = route(r, path, query, done);
    } catch (...) {
        response = failure(r, path);
    }
    if (!response) return;  // `done` is called when the provider has answered
    try {
        addCors(r, *response);
    } catch (...) {
        response = {500, errorEnvelope("Something went wrong on our side. Please try again."), {}};
    }
    done(std::move(*response));
}

llm::Finish Api::later(const Request& r, const std::string& path, const Done& done) {
    Request meta = r;
    meta.body.clear();
    return [this, meta = std::move(meta), path, done](std::function<json()> result) {
        Response response;
        try {
            response = ok(result());
        } catch (...) {
            response = failure(meta, path);
        }
        try {
            addCors(meta, response);
        } catch (...) {
        }
        done(std::move(response));
    };
}

std::size_t Api::bodyLimit(std::string_view method, std::string_view target, std::string_view authorization) const {
    const auto path = target.substr(0, target.find('?'));
    if (method == "POST" && (path == "/sync/push" || path == "/sync/resolve-conflict") &&
        authorization.substr(0, 7) == "Bearer ")
        return std::max(settings_.maxSyncBodyBytes, settings_.maxBodyBytes);
    return settings_.maxBodyBytes;
}

void Api::stop() { llm_.stop(); }

void Api::addCors(const Request& r, Response& response) const {
    if (r.origin.empty()) return;
    const auto& allowed = settings_.corsOrigins;
    bool any = std::find(allowed.begin(), allowed.end(), "*") != allowed.end();
    if (!any && std::find(allowed.begin(), allowed.end(), r.origin) == allowed.end()) return;
    response.headers.emplace_back("Access-Control-Allow-Origin", any ? "*" : r.origin);
    response.headers.emplace_back("Vary", "Origin");
    if (r.method == "OPTIONS") {
        response.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS");
        response.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type");
        response.headers.emplace_back("Access-Control-Max-Age", "600");
    }
}

std::optional<Response> Api::route(const Request& r, const std::string& path, const std::string& query,
                                   const Done& done) {
    const auto parts = splitPath(path);
    const std::string& m = detail::routingMethod(r);
    auto is = [&](std::initializer_list<const char*> expected) { return detail::matches(parts, expected); };
    // Known path, wrong method.
    auto methodNotAllowed = []() -> Response { return errorResponse(405, "Method not allowed"); };
    auto user = [&] { return auth_.authenticate(r.authorization); };

    if (m == "OPTIONS") {
        bool allowed = std::find(settings_.corsOrigins.begin(), settings_.corsOrigins.end(), r.origin) !=
                           settings_.corsOrigins.end() ||
                       std::find(settings_.corsOrigins.begin(), settings_.corsOrigins.end(), "*") !=
                           settings_.corsOrigins.end();
        if (!allowed) return errorResponse(403, "Origin not allowed");
        return ok(nullptr);
    }

    if (is({"app-config"})) {
        if (m != "GET") return methodNotAllowed();
        return Response{200, *appConfig_.envelope(), {}};
    }

    if (parts.size() == 2 && parts[0] == "auth") {
        const std::string& what = parts[1];
        if (what == "request-code") {
            if (m != "POST") return methodNotAllowed();
            auth_.requestCode(parseBody(r), r.clientAddress);
            return ok(nullptr);
        }
        if (what == "verify-code") {
            if (m != "POST") return methodNotAllowed();
            return ok(auth_.verifyCode(parseBody(r), r.clientAddress));
        }
        if (what == "me") {
            if (m == "GET") return ok(auth::userJson(user()));
            if (m == "PATCH") {
                auto u = user();
                return ok(auth_.updateMe(u, parseBody(r)));
            }
            return methodNotAllowed();
        }
        if (what == "logout") {
            if (m != "POST") return methodNotAllowed();
            auth_.logout(r.authorization);
            return ok(nullptr);
        }
    }

    if (!parts.empty() && parts[0] == "community") {
        if (is({"community", "prompts"})) {
            if (m != "GET") return methodNotAllowed();
            auto page = community_.list(parseQuery(query));
            return Response{200,
                    "{\"success\":true,\"data\":" + page.data + ",\"cursor\":" + page.cursor.dump() +
                        ",\"hasMore\":" + (page.hasMore ? "true" : "false") + "}",
                    {}};
        }
        if (is({"community", "prompts", "*"})) {
            const std::string& id = parts[2];
            if (m == "GET") return ok(community_.details(id));
            if (m == "PATCH") {
                auto u = user();
                return ok(community_.update(u.id, id, parseBody(r)));
            }
            if (m == "DELETE") return ok(community_.remove(user().id, id));
            return methodNotAllowed();
        }
        if (is({"community", "categories"})) {
            if (m != "GET") return methodNotAllowed();
            return ok(community_.categories());
        }
        if (is({"community", "publish"}) || is({"community", "vote"}) || is({"community", "fork"})) {
            if (m != "POST") return methodNotAllowed();
            auto u = user();
            auto body = parseBody(r);
            if (parts[1] == "publish") return ok(community_.publish(u.id, body));
            if (parts[1] == "vote") return ok(community_.vote(u.id, body));
            return ok(community_.fork(u.id, body));
        }
        if (is({"community", "me", "votes"})) {
            if (m != "GET") return methodNotAllowed();
            auto u = user();
            auto params = parseQuery(query);
            return ok(community_.myVotes(u.id, params.count("promptIds") ? params["promptIds"] : ""));
        }
        if (is({"community", "me", "prompts"})) {
            if (m != "GET") return methodNotAllowed();
            return detail::okText(community_.myPrompts(user().id));
        }
    }
    if (!parts.empty() && parts[0] == "llm") return routeLlm(r, parts, path, query, done);
    if (!parts.empty() && parts[0] == "sync") return routeSync(r, parts);
    if (!parts.empty() && parts[0] == "teams") return routeTeams(r, parts);
    return errorResponse(404, "Not found");
}

}  // namespace quillora::http
