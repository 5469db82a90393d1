#pragma once
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/pieces.h"
#include "settings.h"
#include "storage/database.h"

namespace quillora::teams {

using json = nlohmann::json;

// Team libraries. The role table holds here, whatever the page shows:
// everything under a team is for its members only (404 for anyone else);
// owners and admins add and remove members, only the owner changes roles,
// nobody becomes owner and the owner is never changed or removed; team
// prompts are deleted by their author, an admin or the owner.
class TeamsService {
 public:
  TeamsService(const Settings& settings, storage::Pool& pool);

  json list(const std::string& userId);
  json create(const std::string& userId, const json& body);
  json get(const std::string& userId, const std::string& teamId);
  json members(const std::string& userId, const std::string& teamId);
  json addMember(const std::string& userId, const std::string& teamId, const json& body);
  json setRole(const std::string& userId, const std::string& teamId, const std::string& memberId, const json& body);
  void removeMember(const std::string& userId, const std::string& teamId, const std::string& memberId);
  Pieces prompts(const std::string& userId, const std::string& teamId);  // the list, read in pages
  json publish(const std::string& userId, const std::string& teamId, const json& body);
  void deletePrompt(const std::string& userId, const std::string& teamId, const std::string& promptId);

 private:
  struct RenderedList;
  struct ListCursor;
  void countWrite(const std::string& userId);
  std::shared_ptr<const RenderedList> cachedList(const std::string& teamId, std::int64_t version);
  void keepList(const std::string& teamId, std::shared_ptr<const RenderedList> list);
  std::string nextPiece(ListCursor& cursor);

  const Settings& settings_;
  storage::Pool& pool_;
  // The prompts of small team lists as JSON, by the list version the
  // database keeps, so every instance notices a change; author names are
  // added per request.
  std::mutex listsMutex_;
  std::unordered_map<std::string, std::shared_ptr<const RenderedList>> lists_;
  std::size_t listsBytes_ = 0;
};

}  // namespace quillora::teams
