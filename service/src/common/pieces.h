#pragma once
#include <functional>
#include <string>

namespace quillora {

// An answer's data written as rows are read, so a large one never stands in
// memory whole: `first`, then each call of `more` gives the next piece and ""
// ends it (no `more`: `first` is all of it). Pieces are JSON text that only
// make a value together.
struct Pieces {
  std::string first;
  std::function<std::string()> more;
};

// Pieces are cut at about this size.
inline constexpr std::size_t kPieceBytes = 1024 * 1024;

}  // namespace quillora
