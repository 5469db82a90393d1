#include "storage/rate_limits.h"

#include "common/clock.h"
#include "common/error.h"

namespace quillora::storage {

bool allowHit(Connection& c, const std::string& bucket, int limit, std::int64_t windowMs, std::int64_t nowMs) {
  auto rows = c.query(
      "INSERT INTO rate_limits (bucket, window_start, hits, expires_at) VALUES ($1, $2, 1, $4) "
      "ON CONFLICT (bucket) DO UPDATE SET "
      "hits = CASE WHEN rate_limits.window_start <= $3 THEN 1 ELSE rate_limits.hits + 1 END, "
      "expires_at = CASE WHEN rate_limits.window_start <= $3 THEN $4 ELSE rate_limits.expires_at END, "
      "window_start = CASE WHEN rate_limits.window_start <= $3 THEN $2 ELSE rate_limits.window_start END "
      "RETURNING hits",
      {bucket, nowMs, nowMs - windowMs, nowMs + windowMs});
  const auto hits = rows.at(0).integer("hits");
  // Each window that opens retires a few that have closed, so the table
  // holds about the live buckets whatever keys clients make up.
  if (hits == 1) {
    try {
      c.query(
          "DELETE FROM rate_limits WHERE bucket IN "
          "(SELECT bucket FROM rate_limits WHERE expires_at < $1 ORDER BY expires_at LIMIT 8)",
          {nowMs});
    } catch (const DatabaseError&) {
      // Tidying only: a conflict with another instance's tidying changes nothing.
    }
  }
  return hits <= limit;
}

void spendPerMinute(Pool& pool, const std::string& bucket, int limit, const std::string& refusal) {
  auto c = pool.acquire();
  if (!allowHit(*c, bucket, limit, 60 * 1000, nowMs())) throw tooManyRequests(refusal);
}

}  // namespace quillora::storage
