#pragma once
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>

#include "settings.h"
#include "storage/database.h"

namespace quillora::community {

using json = nlohmann::json;
using Query = std::map<std::string, std::string>;

struct Page {
  std::string data = "[]";  // JSON array text of the prompts
  json cursor;              // text or null
  bool hasMore = false;
};

// Limits the server holds to, whatever path the page took to send the data.
inline constexpr std::size_t kTitleMin = 3, kTitleMax = 120;
inline constexpr std::size_t kContentMin = 10, kContentMax = 20000;
inline constexpr std::size_t kTagsMax = 10, kTagMax = 40, kCategoryMax = 50;
inline constexpr std::size_t kBlocksMax = 20;
inline constexpr std::size_t kPreviewLength = 200;
inline constexpr int kPageDefault = 30, kPageMax = 50;

std::string contentPreview(const std::string& content);

// The shared prompt library: listing, details, publishing, votes, forks and
// the author's own prompts.
class CommunityService {
 public:
  CommunityService(const Settings& settings, storage::Pool& pool);

  Page list(const Query& query);
  json details(const std::string& id);
  json categories();
  json publish(const std::string& userId, const json& body);
  json vote(const std::string& userId, const json& body);
  json fork(const std::string& userId, const json& body);
  json myVotes(const std::string& userId, const std::string& promptIds);
  std::string myPrompts(const std::string& userId);  // JSON array text
  json update(const std::string& userId, const std::string& id, const json& body);
  json remove(const std::string& userId, const std::string& id);

  // Recomputes the top and trending ranks when the refresh interval has
  // passed; several instances agree on who does it. Answers the rank epoch.
  std::int64_t refreshRanks(bool force = false);

 private:
  std::int64_t refreshRanks(storage::Connection& c, bool force = false);
  void countWrite(const std::string& userId);

  const Settings& settings_;
  storage::Pool& pool_;
  // The category list is a GROUP BY over every live prompt: kept for a few seconds.
  std::mutex categoriesMutex_;
  json categories_;
  std::int64_t categoriesUntilMs_ = 0;
};

}  // namespace quillora::community
