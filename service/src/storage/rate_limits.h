#pragma once
#include <cstdint>
#include <string>

#include "storage/database.h"

namespace quillora::storage {

// Counts one hit in `bucket` and answers whether it is within `limit` hits per
// window. The window opens at the bucket's first hit; the counter lives in the
// database so every instance shares it. One atomic statement: no race between
// reading and writing the count. Closed windows are deleted as new ones open.
// Call it outside a transaction.
bool allowHit(Connection& c, const std::string& bucket, int limit, std::int64_t windowMs, std::int64_t nowMs);

// Counts one hit of a per-minute budget on its own connection (outside any
// transaction, so a later failure does not give it back); a 429 ApiError with
// `refusal` beyond the limit.
void spendPerMinute(Pool& pool, const std::string& bucket, int limit, const std::string& refusal);

}  // namespace quillora::storage
