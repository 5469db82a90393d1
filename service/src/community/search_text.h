#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace quillora::community {

// Search and tag filters compare folded texts that the service writes beside
// the prompt, so both databases match the same way whatever their locale.
// Fields are joined by a control character, which no stored field holds.
inline constexpr char kKeySeparator = '\x1f';

inline std::string searchText(std::string_view title, std::string_view content, const std::vector<std::string>& tags) {
  std::string out = text::fold(title);
  out += kKeySeparator;
  out += text::fold(content);
  for (const auto& tag : tags) {
    out += kKeySeparator;
    out += text::fold(tag);
  }
  return out;
}

// Every tag between separators, so a filter matches whole tags only.
inline std::string tagKeys(const std::vector<std::string>& tags) {
  std::string out(1, kKeySeparator);
  for (const auto& tag : tags) {
    out += text::fold(tag);
    out += kKeySeparator;
  }
  return out;
}

}  // namespace quillora::community
