/*
 * Checks the HTTP route table two ways. First, matchRoute is run against method and path cases
 * covering matches, parameters and the Allow lists of 405 answers. Second, the table from
 * Api::routes() is compared in both directions with the request table parsed from the service
 * README, so a route added to or removed from one must be added to or removed from the other as
 * well.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "http/api.h"

using namespace quillora::http;

namespace {

// One matchRoute case; an empty pattern means no route is expected, and allow then holds the
// expected Allow list, which is empty for a path no route has.
struct Case {
  const char* method;
  const char* path;
  const char* pattern;  // "" for none
  std::vector<std::string> params;
  const char* allow;  // of a 405
};

TEST(Routes, MatchByMethodAndPattern) {
  // HEAD is served by the GET route, a trailing slash still matches, an empty segment binds an
  // empty parameter, and OPTIONS on a known path gets a 405 list like any other unrouted method.
  const Case cases[] = {
      {"GET", "/app-config", "/app-config", {}, ""},
      {"HEAD", "/app-config", "/app-config", {}, ""},
      {"DELETE", "/app-config", "", {}, "GET, HEAD"},
      {"GET", "/auth/me/", "/auth/me", {}, ""},
      {"PUT", "/auth/me", "", {}, "GET, HEAD, PATCH"},
      {"HEAD", "/auth/request-code", "", {}, "POST"},
      {"GET", "/community/prompts/abc", "/community/prompts/{id}", {"abc"}, ""},
      {"POST", "/community/prompts/abc", "", {}, "GET, HEAD, PATCH, DELETE"},
      {"PATCH", "/teams/t1/members/u2", "/teams/{id}/members/{userId}", {"t1", "u2"}, ""},
      {"GET", "/teams/t1/members/u2", "", {}, "PATCH, DELETE"},
      {"PUT", "/teams/t1", "", {}, "GET, HEAD"},
      {"GET", "/teams//members", "/teams/{id}/members", {""}, ""},
      {"GET", "/nope", "", {}, ""},
      {"GET", "/", "", {}, ""},
      {"GET", "/teams/t1/other", "", {}, ""},
      {"GET", "/teams/t1/prompts/p1/extra", "", {}, ""},
      {"OPTIONS", "/auth/me", "", {}, "GET, HEAD, PATCH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const auto match = matchRoute(Api::routes(), c.method, c.path);
    if (*c.pattern) {
      ASSERT_NE(match.route, nullptr);
      EXPECT_EQ(match.route->pattern, c.pattern);
      // A HEAD request must land on the route registered as GET.
      EXPECT_EQ(match.route->method, std::string(c.method) == "HEAD" ? "GET" : c.method);
      EXPECT_EQ(match.params, c.params);
    } else {
      EXPECT_EQ(match.route, nullptr);
    }
    // A match never carries an Allow list; for a miss, an empty list means no route has this path
    // at all.
    EXPECT_EQ(match.allow, *c.pattern ? "" : c.allow);
  }
}

// A method and path, and whether it needs a token: "GET /teams/{id} token".
using Entry = std::string;

// The rows of the README's request table: "`GET /teams`, `POST /teams` `{name}` | yes | ...". A
// lone method (`POST` `{email, role}`) takes the path before it; a token cell of "–" needs none.
std::set<Entry> readmeRoutes() {
  std::ifstream file(QUILLORA_SERVICE_README);
  EXPECT_TRUE(file) << QUILLORA_SERVICE_README;
  std::set<Entry> out;
  // Group 1 is the method and group 2 the optional path up to a backtick or question mark, so
  // "`GET /teams?x`" gives GET and /teams.
  const std::regex request(R"(`([A-Z]+)(?: (/[^`?]*))?[^`]*`)");
  std::string line;
  bool inTable = false;
  while (std::getline(file, line)) {
    // The header row opens the table, and the first line that does not start with "|" ends the
    // scan.
    if (line.starts_with("| request | token |")) inTable = true;
    else if (inTable && !line.starts_with("|")) break;
    if (!inTable || !line.starts_with("| `")) continue;
    // Turning an escaped bar into "/" keeps the split on '|' below from cutting a cell in two.
    line = std::regex_replace(line, std::regex(R"(\\\|)"), "/");  // an escaped | inside a cell
    // Drops the leading "| " so the first cell starts at its backtick.
    std::istringstream cells(line.substr(2));
    std::string requests, token;
    std::getline(cells, requests, '|');
    std::getline(cells, token, '|');
    // The en dash marks a request that needs no token; any other token cell counts as needing one.
    const bool signIn = token.find("–") == std::string::npos;
    std::string path;
    for (std::sregex_iterator it(requests.begin(), requests.end(), request), end; it != end; ++it) {
      // path carries over between matches in the line, so in "`PATCH /teams/{id}`, `DELETE`" the
      // DELETE gets the same path.
      if ((*it)[2].matched) path = (*it)[2];
      out.insert((*it)[1].str() + " " + path + (signIn ? " token" : ""));
    }
  }
  return out;
}

TEST(Routes, ReadmeListsEveryRouteAndNothingElse) {
  std::set<Entry> table, seen;
  for (const auto& r : Api::routes()) {
    const Entry route = std::string(r.method) + " " + std::string(r.pattern);
    // A set would hide a method and pattern listed twice, so duplicates are caught here.
    EXPECT_TRUE(seen.insert(route).second) << "twice in the table: " << route;
    table.insert(route + (r.access == Access::open ? "" : " token"));
  }
  const auto readme = readmeRoutes();
  // A parse that found nothing would let both loops pass, so the README must yield more than ten
  // entries.
  ASSERT_GT(readme.size(), 10u);
  for (const auto& e : table) EXPECT_TRUE(readme.count(e)) << "not in service/README.md: " << e;
  for (const auto& e : readme) EXPECT_TRUE(table.count(e)) << "not in the route table: " << e;
}

}  // namespace
