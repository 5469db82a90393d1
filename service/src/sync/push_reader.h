#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::sync {

// Reads a push body one record at a time: each element of the top-level
// "prompts" and "snippets" lists is built, handed to `onRecord` and dropped
// before the next, so a library of tens of megabytes never stands in memory
// as one document. Answers the rest of the body, where those lists are left
// empty (or hold what was sent when it was not a list). Text that is not JSON
// is a 400 ApiError.
using RecordHandler = std::function<void(const std::string& list, nlohmann::json&& record, std::size_t index)>;
nlohmann::json readPush(std::string_view body, const RecordHandler& onRecord);

}  // namespace quillora::sync
