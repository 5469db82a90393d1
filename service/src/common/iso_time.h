#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::isotime {

// The wire form of times, UTC with milliseconds: YYYY-MM-DDTHH:MM:SS.sssZ
// (what the page's date formatter writes). Years 0000-9999.
std::string format(std::int64_t epochMs);
// Exactly that form and a real calendar date, else nullopt.
std::optional<std::int64_t> parse(std::string_view text);

}  // namespace quillora::isotime
