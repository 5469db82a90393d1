#include "storage/rate_limits.h"

#include "common/clock.h"
#include "common/error.h"

namespace quillora::storage {

bool allowHit(Connection& c, const std::string& bucket, int limit, std::int64_t windowMs, std::int64_t nowMs) {
    auto rows = c.query(
        "INSERT INTO rate_limits (bucket, window_start, hits) VALUES ($1, $2, 1) "
        "ON CONFLICT (bucket) DO UPDATE SET "
        "hits = CASE WHEN rate_limits.window_start <= $3 THEN 1 ELSE rate_limits.hits + 1 END, "
        "window_start = CASE WHEN rate_limits.window_start <= $3 THEN $2 ELSE rate_limits.window_start END "
        "RETURNING hits",
        {bucket, nowMs, nowMs - windowMs});
    return rows.at(0).integer(0) <= limit;
}

void spendPerMinute(Pool& pool, const std::string& bucket, int limit, const std::string& refusal) {
    auto c = pool.acquire();
    if (!allowHit(*c, bucket, limit, 60 * 1000, nowMs())) throw tooManyRequests(refusal);
}

}  // namespace quillora::storage
