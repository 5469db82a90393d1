#include "storage/rate_limits.h"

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

}  // namespace quillora::storage
