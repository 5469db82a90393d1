#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::sync {

// A body of the sync family as it may be shaped. A record (a prompt or a
// snippet) is an object of texts, numbers, true, false and null, except a
// prompt's tags (a list of those) and optionalBlocks (a list of objects of
// those); the top level holds such values, lists of records and single records.
enum class RecordKind { prompt, snippet };
struct BodyShape {
  std::vector<std::string_view> values;                          // top-level fields kept
  std::vector<std::pair<std::string_view, RecordKind>> lists;    // lists of records, handed over one by one
  std::vector<std::pair<std::string_view, RecordKind>> records;  // single records, kept
};

// Reads a body as it is parsed, so memory follows its bytes whatever it
// holds: each record of a list is built, handed to `onRecord` and dropped
// before the next; only the fields a record has are kept; a list or object
// where the shape has none is refused (422 naming it) as soon as it opens,
// and so is a tags or optionalBlocks list over its cap. Answers the top level
// kept, where each list of records read stands as an empty list. Text that is
// not JSON is a 400 ApiError.
using RecordHandler = std::function<void(RecordKind kind, nlohmann::json&& record, std::size_t index)>;
nlohmann::json readBody(std::string_view body, const BodyShape& shape, const RecordHandler& onRecord = {});

}  // namespace quillora::sync
