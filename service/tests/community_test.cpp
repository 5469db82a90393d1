/*
 * Checks how CommunityService orders and pages prompts: top and trending change only when
 * refreshRanks runs, a cursor from before a refresh still reaches every prompt once, and myPrompts
 * returns all of an author's prompts newest first. The fixture gives each test a fresh migrated
 * SQLite file with one user 'u' who authors every prompt, and a one-hour refresh period so ranks
 * move only when a test calls refreshRanks(true).
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/clock.h"
#include "common/crypto.h"
#include "community/community_service.h"
#include "storage/database.h"

using namespace quillora;
using json = nlohmann::json;

// The community service on a real SQLite file, with rows written directly so
// scores and ages are exact.
class CommunityRanks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("community-" + std::to_string(::getpid()));
    // Clears anything left by an earlier run under the same process id before the database is
    // created.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    pool_ = std::make_unique<storage::Pool>(storage::openSqlite((dir_ / "c.db").string()), 2);
    storage::migrate(*pool_);
    pool_->acquire()->query("INSERT INTO users (id, email, created_at) VALUES ('u', 'u@x.io', 0)");
    settings_.rankRefreshSeconds = 3600;
    service_ = std::make_unique<community::CommunityService>(settings_, *pool_);
  }
  void TearDown() override {
    // The service goes before the pool it was given, then the directory.
    service_.reset();
    pool_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string add(const std::string& title, int up, int down, double ageHours) {
    auto id = crypto::newId();
    // The age counts back from now, so a negative age such as -3 gives a creation time three hours
    // ahead.
    auto created = nowMs() - static_cast<std::int64_t>(ageHours * 3600 * 1000);
    pool_->acquire()->query(
        "INSERT INTO community_prompts (id, author_id, title, content, content_preview, tags, optional_blocks, "
        "upvotes, downvotes, created_at, updated_at) VALUES ($1, 'u', $2, 'content text', 'content text', '[]', "
        "'[]', $3, $4, $5, $5)",
        {id, title, std::int64_t{up}, std::int64_t{down}, created});
    return id;
  }

  std::vector<std::string> titles(const std::string& sort) {
    // A limit of 50 is above every count these tests add, so one page holds the whole order.
    auto page = service_->list({{"sort", sort}, {"limit", "50"}});
    std::vector<std::string> out;
    for (const auto& p : json::parse(page.data)) out.push_back(p["title"]);
    return out;
  }

  std::filesystem::path dir_;
  Settings settings_;
  std::unique_ptr<storage::Pool> pool_;
  std::unique_ptr<community::CommunityService> service_;
};

TEST_F(CommunityRanks, TopAndTrendingFollowScoresAfterARefresh) {
  // Top follows up minus down alone (5, 3, 2, 0, -1); trending puts the 100-hour-old favourite
  // behind the two recent prompts with fewer votes, and the future-dated one leads both trending
  // and new.
  add("old favourite", 5, 0, 100);
  add("fresh", 2, 0, 0);
  add("quiet", 0, 0, 1);
  add("disliked", 0, 1, 0);
  add("clock ahead", 3, 0, -3);  // created on an instance whose clock runs ahead
  service_->refreshRanks(true);
  EXPECT_EQ(titles("top"), (std::vector<std::string>{"old favourite", "clock ahead", "fresh", "quiet", "disliked"}));
  EXPECT_EQ(titles("trending"),
            (std::vector<std::string>{"clock ahead", "fresh", "old favourite", "quiet", "disliked"}));
  EXPECT_EQ(titles("new").front(), "clock ahead");
}

TEST_F(CommunityRanks, OrderHoldsUntilTheNextRefresh) {
  auto low = add("low", 0, 0, 1);
  add("high", 4, 0, 1);
  service_->refreshRanks(true);
  // Totals change at once; the order follows at the next refresh.
  pool_->acquire()->query("UPDATE community_prompts SET upvotes = 9 WHERE id = $1", {low});
  EXPECT_EQ(titles("top"), (std::vector<std::string>{"high", "low"}));
  // The score field already shows the new 9 while the order still puts low second.
  EXPECT_EQ(json::parse(service_->list({{"sort", "top"}}).data)[1]["score"], 9);
  service_->refreshRanks(true);
  EXPECT_EQ(titles("top"), (std::vector<std::string>{"low", "high"}));
}

TEST_F(CommunityRanks, CursorOfThePreviousEpochStillPagesWithoutRepeats) {
  std::vector<std::string> ids;
  // Nine prompts with upvotes cycling 0 to 3 and ages 0 to 8 hours, so several share a score.
  for (int i = 0; i < 9; ++i) ids.push_back(add("p" + std::to_string(i), i % 4, 0, i));
  service_->refreshRanks(true);
  auto first = service_->list({{"sort", "top"}, {"limit", "4"}});
  // Votes move everything around, then the ranks are recomputed once.
  pool_->acquire()->query("UPDATE community_prompts SET upvotes = 20 - upvotes");
  service_->refreshRanks(true);
  std::vector<std::string> seen;
  for (const auto& p : json::parse(first.data)) seen.push_back(p["id"]);
  // This cursor belongs to the rank epoch before the refresh; following it must still yield each
  // id once, which the sorted comparison checks since a repeat or a gap changes the vector.
  json cursor = first.cursor;
  while (!cursor.is_null()) {
    auto page = service_->list({{"sort", "top"}, {"limit", "4"}, {"cursor", cursor.get<std::string>()}});
    for (const auto& p : json::parse(page.data)) seen.push_back(p["id"]);
    cursor = page.cursor;
  }
  std::sort(seen.begin(), seen.end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(seen, ids);
}

TEST_F(CommunityRanks, TheAuthorsListReadsEveryPageAcrossTiedTimes) {
  // Seven prompts per millisecond, so ties straddle the pages the list is read in.
  std::vector<std::string> ids;
  // created_at is i / 7, so times 0 to 170 hold seven rows each and time 171 holds the last six.
  for (int i = 0; i < 1203; ++i) {
    ids.push_back(crypto::newId());
    pool_->acquire()->query(
        "INSERT INTO community_prompts (id, author_id, title, content, content_preview, tags, optional_blocks, "
        "created_at, updated_at) VALUES ($1, 'u', 'title', 'content text', 'content text', '[\"t\"]', '[]', $2, $2)",
        {ids.back(), std::int64_t{i / 7}});
  }
  auto mine = json::parse(service_->myPrompts("u"));
  ASSERT_EQ(mine.size(), ids.size());
  std::vector<std::pair<std::int64_t, std::string>> got, expected;
  for (const auto& p : mine) got.emplace_back(p["createdAt"], p["id"]);
  for (int i = 0; i < 1203; ++i) expected.emplace_back(i / 7, ids[i]);
  // Sorting the pairs in reverse gives createdAt descending and, within one time, id descending.
  std::sort(expected.rbegin(), expected.rend());  // newest first, then by id
  EXPECT_EQ(got, expected);
  // Tags stored as JSON text come back as an array.
  EXPECT_EQ(mine[0]["tags"], json::array({"t"}));
  // An author with no prompts gets an empty array rather than a failure.
  EXPECT_TRUE(json::parse(service_->myPrompts("nobody")).empty());
}
