#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appconfig/app_config.h"
#include "auth/auth_service.h"
#include "community/community_service.h"
#include "http/routes.h"
#include "llm/llm_service.h"
#include "settings.h"
#include "sync/sync_service.h"
#include "teams/teams_service.h"

namespace quillora::http {

// What the HTTP layer hands over: already framed and size-checked.
struct Request {
  std::string method;
  std::string target;  // path and query as sent
  std::string body;
  std::string contentType;
  std::string authorization;
  std::string origin;
  std::string clientAddress;
  std::optional<auth::User> user;  // once the token was checked, before the body is read
};

struct Response {
  int status = 200;
  std::string body;  // always a JSON envelope
  std::vector<std::pair<std::string, std::string>> headers;
  // A long answer comes in pieces: `body` is the first, each call of `more`
  // (on a bulk worker, one call at a time) gives the next and "" ends it. It
  // is sent chunked, so it never stands in memory whole.
  std::function<std::string()> more;
};

// Envelope texts; also used by the server for errors it meets itself.
std::string errorEnvelope(const std::string& message);
Response errorResponse(int status, const std::string& message);

std::map<std::string, std::string> parseQuery(const std::string& query);

// Routes requests to the service of each API family and turns every outcome,
// errors included, into the JSON envelope and its status. The only place
// where ApiError becomes HTTP.
class Api {
 public:
  Api(const Settings& settings, auth::AuthService& auth, appconfig::AppConfigStore& appConfig,
      community::CommunityService& community, llm::LlmService& llm, sync::SyncService& sync,
      teams::TeamsService& teams);

  using Lane = http::Lane;
  Lane laneOf(const Request& request) const;
  // Whether the route checks the token before anything else.
  bool needsSignIn(const Request& request) const;
  // Before a body is read: on a route that needs sign-in the token is
  // checked (and a sync request counted against its budget); the refusal
  // when it fails. On a worker thread (database).
  std::optional<Response> admit(Request& request) noexcept;
  // For requests answered from memory.
  Response handle(Request& request) noexcept;
  // Calls `done` once with the answer: at once, or later from another thread
  // for a request that waits for an AI provider (it holds no thread meanwhile).
  using Done = http::Done;
  void handle(Request& request, Done done) noexcept;
  // The largest body a request may send: a library push whose token was
  // checked may be far larger than anything else, and a request nobody
  // signed in for gets a small one.
  std::size_t bodyLimit(const Request& request) const;
  // Drops the answers still waiting for a provider; before the connections go.
  void stop();

  // Every route: its method, path pattern, sign-in, body limit, lane and
  // handler. Matching, 404 and 405, HEAD, lanes and limits all follow it.
  static std::span<const Route> routes();

 private:
  Match find(const Request& request) const;
  std::optional<Response> admit(Request& request, const Match& match, const std::string& path) noexcept;
  std::optional<Response> route(const Request& request, const Match& match, const std::string& path,
                                const std::string& query, const Done& done);
  auth::User user(const Request& request);
  llm::Finish later(const Request& request, const std::string& path, const Done& done);
  void addCors(const Request& request, Response& response) const;

  const Settings& settings_;
  auth::AuthService& auth_;
  appconfig::AppConfigStore& appConfig_;
  community::CommunityService& community_;
  llm::LlmService& llm_;
  sync::SyncService& sync_;
  teams::TeamsService& teams_;
};

}  // namespace quillora::http
