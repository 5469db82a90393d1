#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "auth/auth_service.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "mail/mailer.h"
#include "storage/database.h"

using namespace quillora;

namespace {
constexpr std::int64_t kHour = 3600 * 1000, kDay = 24 * kHour;
}

TEST(Tokens, RenewalKeepsTokensInUseAliveForEveryLifetime) {
  const std::int64_t now = 1'000'000'000'000;
  struct Case {
    int ttlDays;
    std::int64_t left;  // time the token has left when used
    bool renewed;
  } cases[] = {
      {30, 30 * kDay, false},          // just issued
      {30, 29 * kDay + kHour, false},  // written at most about once a day
      {30, 29 * kDay - kHour, true},
      {1, kDay, false},
      {1, 13 * kHour, false},
      {1, 11 * kHour, true},  // a one-day token slides too
      {1, kHour, true},
      {2, kDay + kHour, false},
      {2, kDay - kHour, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(auth::renewsToken(now + c.left, now, c.ttlDays * kDay), c.renewed) << c.ttlDays << " " << c.left;
}

// A one-day token in daily use on a real database: each use pushes its end a
// day ahead, so it never runs out while in use.
TEST(Tokens, OneDayTokenInUseKeepsLiving) {
  auto dir = std::filesystem::temp_directory_path() / ("auth-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    storage::Pool pool(storage::openSqlite((dir / "a.db").string()), 2);
    storage::migrate(pool);
    Settings settings;
    settings.tokenTtlDays = 1;
    auto mailer = mail::makeOutboxMailer((dir / "outbox").string(), settings.mailFrom);
    auth::AuthService auth(settings, pool, *mailer);
    const std::string token = crypto::newAccessToken(), hash = crypto::sha256Hex(token);
    auto c = pool.acquire();
    c->query("INSERT INTO users (id, email, created_at) VALUES ('u', 'u@x.io', 0)");
    // Used 23 hours after the last renewal: one hour left.
    c->query(
        "INSERT INTO access_tokens (token_hash, user_id, created_at, expires_at, revoked) VALUES ($1, 'u', 0, $2, 0)",
        {hash, nowMs() + kHour});
    EXPECT_EQ(auth.authenticate("Bearer " + token).id, "u");
    const auto expires =
        c->query("SELECT expires_at FROM access_tokens WHERE token_hash = $1", {hash}).at(0).integer("expires_at");
    EXPECT_GT(expires, nowMs() + kDay - kHour);
  }
  std::filesystem::remove_all(dir);
}
