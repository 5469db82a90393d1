#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "common/pieces.h"
#include "settings.h"
#include "storage/database.h"

namespace quillora::sync {

using json = nlohmann::json;

// The user's library kept alike across devices. Push stores each record by
// (user, localId), last writer wins on updatedAt, within the library's cap of
// bytes; pull answers the whole live library; devices and status describe
// what has been synced.
class SyncService {
 public:
  SyncService(const Settings& settings, storage::Pool& pool);

  // Spends one of the user's syncs of this minute (429 beyond): the caller
  // counts a push, pull or conflict resolution before its body is read.
  void countSync(const std::string& userId);
  // Bodies are read as they are parsed (a library may be tens of megabytes).
  json push(const std::string& userId, std::string_view body);
  Pieces pull(const std::string& userId, const json& body);  // the answer's data, read in pages
  json resolveConflict(const std::string& userId, std::string_view body);
  json devices(const std::string& userId);
  json status(const std::string& userId);

 private:
  struct PullCursor;
  std::string nextPiece(PullCursor& cursor);
  void refuseOverCap(std::int64_t stored, std::int64_t growth) const;

  const Settings& settings_;
  storage::Pool& pool_;
};

}  // namespace quillora::sync
