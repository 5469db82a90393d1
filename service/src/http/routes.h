#pragma once
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::http {

struct Request;
struct Response;
class Api;

// Where a request runs: answers from memory on the network thread; those that
// send mail on their own threads, so a slow mail server never holds up the
// rest; library pushes and pulls and team prompt lists on a few bulk workers
// of their own, so they never starve the light requests; everything else on
// the worker threads (database).
enum class Lane { memory, mail, worker, bulk };

// What a route asks before its body is read: nothing, a valid token, or a
// valid token and a turn of the user's sync budget.
enum class Access { open, signIn, syncBudget };

// The largest body a signed-in request may send: `--max-body-bytes`, or a
// whole library for a push (`--max-sync-body-bytes`).
enum class BodyCap { standard, library };

using Done = std::function<void(Response)>;

// One request as a route's handler sees it.
struct Call {
  const Request& request;
  const std::vector<std::string>& params;  // the path parts that fill the pattern's {names}, in order
  const std::string& path;
  const std::string& query;
  const Done& done;
};

// Empty when the answer comes later through `done`.
using Handler = std::optional<Response> (*)(Api&, const Call&);

struct Route {
  std::string_view method;
  std::string_view pattern;  // "/teams/{id}/members/{userId}": a {name} is any one path part
  Access access;
  BodyCap body;
  Lane lane;
  Handler handler;
};

struct Match {
  const Route* route = nullptr;  // none: 404 when `allow` is empty, else 405
  std::vector<std::string> params;
  std::string allow;  // the methods the path takes, for the Allow header of a 405
};

// HEAD is matched as GET; "/x/" as "/x".
Match matchRoute(std::span<const Route> routes, std::string_view method, std::string_view path);

}  // namespace quillora::http
