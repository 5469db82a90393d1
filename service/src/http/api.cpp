/*
 * Turns each HTTP request into a call on the matching service and every outcome into the JSON
 * envelope. handle strips the query and matches the route, then admit checks the token and keeps
 * the user on the request, and then the route's handler runs. Anything thrown becomes an answer
 * through failure, and CORS headers are added last. A handler that waits for an AI provider
 * returns nothing and answers later through the closure built by later, which calls done from
 * another thread.
 */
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

// Answers -1 for a non-hex character, so formDecode can leave a broken escape as it was.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes form encoding: '+' becomes a space and "%41" becomes 'A', while an escape without two
// hex digits after it, such as "%4g", is kept as literal text.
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

// Compares only the media type, lowercased and without spaces or parameters, so "Application/JSON;
// charset=utf-8" is accepted.
bool isJsonContentType(const std::string& value) {
  std::string v;
  for (char c : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto semi = v.find(';');
  std::string type = v.substr(0, semi);
  type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
  return type == "application/json";
}

// Bodies of requests nobody has signed in for: an address, a code.
constexpr std::size_t kAnonymousBodyMax = 64 * 1024;

void logError(const Request& r, const std::string& path, const std::exception& e) {
  std::cerr << json{{"event", "request_failed"}, {"method", r.method}, {"path", path}, {"error", e.what()}}.dump(
                   -1, ' ', false, json::error_handler_t::replace)
            << std::endl;
}

// The answer to the exception being handled; only ApiError texts reach the client.
Response failure(const Request& r, const std::string& path) {
  // Rethrows the exception in flight, so it must be called from inside a catch block; a plain
  // exception is logged and answered with a generic 500, so its text never reaches the client.
  try {
    throw;
  } catch (const ApiError& e) {
    return errorResponse(e.status(), e.what());
  } catch (const std::exception& e) {
    logError(r, path, e);
  } catch (...) {}
  return errorResponse(500, "Something went wrong on our side. Please try again.");
}

}  // namespace

namespace detail {

Response ok(const json& data) {
  Response r;
  r.body = json{{"success", true}, {"data", data}}.dump();
  return r;
}

Response okText(std::string dataJson) { return okPieces({std::move(dataJson), {}}); }

Response okPieces(Pieces data) {
  static constexpr std::string_view prefix = "{\"success\":true,\"data\":";
  Response r;
  r.body.reserve(data.first.size() + prefix.size() + 1);
  r.body += prefix;
  r.body += data.first;
  // Without a source of more pieces the envelope closes at once; otherwise the body is left open
  // after the first piece.
  if (!data.more) {
    r.body += '}';
    return r;
  }
  // Wraps the source so the closing brace goes out once, when it first answers "", and later calls
  // answer "" without calling it again; pieces "[", "1]", "" give a first body ending in "data":[
  // then "1]", "}" and "".
  r.more = [more = std::move(data.more), ended = false]() mutable -> std::string {
    if (ended) return "";
    std::string piece = more();
    if (piece.empty()) {
      ended = true;
      return "}";
    }
    return piece;
  };
  return r;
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

}  // namespace detail

using detail::ok;
using detail::parseBody;

std::string errorEnvelope(const std::string& message) {
  return json{{"success", false}, {"data", nullptr}, {"error", message}}.dump();
}

Response errorResponse(int status, const std::string& message) {
  Response r;
  r.status = status;
  r.body = errorEnvelope(message);
  return r;
}

// Splits on '&' and then at the first '='; a pair without '=' gets an empty value, and key and
// value are checked only after decoding, so an escaped NUL or broken UTF-8 is still refused.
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
    if (!textkit::is_valid_utf8(key) || !textkit::is_valid_utf8(value))
      throw invalid("The query text is not valid UTF-8");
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

Match Api::find(const Request& r) const {
  return matchRoute(routes(), r.method, std::string_view(r.target).substr(0, r.target.find('?')));
}

Api::Lane Api::laneOf(const Request& r) const {
  if (r.method == "OPTIONS") return Lane::memory;
  const auto match = find(r);
  return match.route ? match.route->lane : Lane::memory;  // 404 and 405 need no database
}

bool Api::needsSignIn(const Request& r) const {
  const auto match = find(r);
  return match.route && match.route->access != Access::open;
}

// Nothing escapes this call: even a failure while building the refusal becomes a 500, and a
// refusal carries CORS headers so a browser can read it.
std::optional<Response> Api::admit(Request& r) noexcept {
  std::optional<Response> refusal;
  try {
    const std::string path = r.target.substr(0, r.target.find('?'));
    refusal = admit(r, find(r), path);
    if (refusal) addCors(r, *refusal);
  } catch (...) {
    refusal = errorResponse(500, "Something went wrong on our side. Please try again.");
  }
  return refusal;
}

std::optional<Response> Api::admit(Request& r, const Match& match, const std::string& path) noexcept {
  // Nothing to check when the user was already admitted, the route is unknown (its 404 or 405
  // comes later) or the route is open.
  if (r.user || !match.route || match.route->access == Access::open) return std::nullopt;
  try {
    r.user = auth_.authenticate(r.authorization);
    if (match.route->access == Access::syncBudget) sync_.countSync(r.user->id);
    return std::nullopt;
  } catch (...) {
    // A budget refusal from countSync comes after the user was set, so the user is dropped to
    // leave the refused request without an identity.
    r.user.reset();
    return failure(r, path);
  }
}

auth::User Api::user(const Request& r) { return r.user ? *r.user : auth_.authenticate(r.authorization); }

Response Api::handle(Request& r) noexcept {
  // Only routes that answer at once come here (see laneOf).
  std::optional<Response> out;
  handle(r, [&out](Response response) { out = std::move(response); });
  // A handler that deferred its answer has not called done by now, so such a route ends as a 500
  // on this path.
  return out ? std::move(*out) : errorResponse(500, "Something went wrong on our side. Please try again.");
}

void Api::handle(Request& r, Done done) noexcept {
  auto q = r.target.find('?');
  std::string path = r.target.substr(0, q);
  std::string query = q == std::string::npos ? std::string() : r.target.substr(q + 1);
  std::optional<Response> response;
  try {
    const auto match = matchRoute(routes(), r.method, path);
    response = admit(r, match, path);
    if (!response) response = route(r, match, path, query, done);
  } catch (...) {
    response = failure(r, path);
  }
  if (!response) return;  // `done` is called when the provider has answered
  try {
    addCors(r, *response);
  } catch (...) {
    response = errorResponse(500, "Something went wrong on our side. Please try again.");
  }
  done(std::move(*response));
}

llm::Finish Api::later(const Request& r, const std::string& path, const Done& done) {
  Request meta = r;
  // The deferred closure keeps a copy of the request for logging and CORS, without the body, which
  // may be large and is no longer needed.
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
    } catch (...) {}
    // The answer is always delivered: a throwing result becomes its failure response, and a CORS
    // error leaves the response without those headers.
    done(std::move(response));
  };
}

std::size_t Api::bodyLimit(const Request& r) const {
  // A request with no checked user gets at most 64 KiB; a signed-in library push gets the larger
  // of the two limits, so with 1 MiB general and 50 MiB sync it may send 50 MiB.
  if (!r.user) return std::min(settings_.maxBodyBytes, kAnonymousBodyMax);
  const auto match = find(r);
  if (match.route && match.route->body == BodyCap::library)
    return std::max(settings_.maxSyncBodyBytes, settings_.maxBodyBytes);
  return settings_.maxBodyBytes;
}

void Api::stop() { llm_.stop(); }

void Api::addCors(const Request& r, Response& response) const {
  if (r.origin.empty()) return;
  const auto& allowed = settings_.corsOrigins;
  // With "*" configured the header says "*"; otherwise the exact origin is echoed only when it is
  // listed, and Vary tells caches that the answer differs by origin.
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

std::optional<Response> Api::route(const Request& r, const Match& match, const std::string& path,
                                   const std::string& query, const Done& done) {
  // Preflight requests are answered before route matching, so any path accepts them when the
  // origin is allowed.
  if (r.method == "OPTIONS") {
    bool allowed =
        std::find(settings_.corsOrigins.begin(), settings_.corsOrigins.end(), r.origin) !=
            settings_.corsOrigins.end() ||
        std::find(settings_.corsOrigins.begin(), settings_.corsOrigins.end(), "*") != settings_.corsOrigins.end();
    if (!allowed) return errorResponse(403, "Origin not allowed");
    return ok(nullptr);
  }
  if (!match.route) {
    // An empty allow list means no route has this path, hence 404; otherwise the path exists under
    // other methods, and the Allow header names them.
    if (match.allow.empty()) return errorResponse(404, "Not found");
    auto refusal = errorResponse(405, "Method not allowed");
    refusal.headers.emplace_back("Allow", match.allow);
    return refusal;
  }
  return match.route->handler(*this, Call{r, match.params, path, query, done});
}

}  // namespace quillora::http
