#pragma once
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appconfig/app_config.h"
#include "auth/auth_service.h"
#include "community/community_service.h"
#include "settings.h"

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
};

struct Response {
    int status = 200;
    std::string body;  // always a JSON envelope
    std::vector<std::pair<std::string, std::string>> headers;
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
        community::CommunityService& community);

    // Where a request runs: answers from memory on the network thread; those
    // that send mail on their own threads, so a slow mail server never holds
    // up the rest; everything else on the worker threads (database).
    enum class Lane { memory, mail, worker };
    Lane laneOf(const Request& request) const;
    Response handle(const Request& request) noexcept;

private:
    Response route(const Request& request, const std::string& path, const std::string& query);
    void addCors(const Request& request, Response& response) const;

    const Settings& settings_;
    auth::AuthService& auth_;
    appconfig::AppConfigStore& appConfig_;
    community::CommunityService& community_;
};

}  // namespace quillora::http
