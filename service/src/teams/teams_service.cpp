/*
 * Teams, their memberships and roles, and a shared library of prompts per team. Each write
 * validates its body, checks the caller's role on a pooled connection, spends the caller's
 * per-minute write allowance, then checks the role again inside a write transaction before
 * changing rows. prompts() streams a team's library as JSON pieces: it reads the team's
 * list_version, the current author names and a first page, then nextPiece writes items and reads
 * later pages by keyset as they are needed. A first page that holds the whole library is kept in
 * lists_ under its list_version, guarded by listsMutex_ with listsBytes_ as its running size, and
 * publish and deletePrompt raise list_version so that entry stops being served.
 */
#include "teams/teams_service.h"

#include <limits>
#include <vector>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/error.h"
#include "common/iso_time.h"
#include "common/json_fields.h"
#include "common/json_text.h"
#include "common/record_fields.h"
#include "common/text.h"
#include "storage/rate_limits.h"

namespace quillora::teams {
namespace {

using storage::Param;

// Counted in UTF-8 characters, not bytes, so a name of 100 accented letters passes.
constexpr std::size_t kNameMax = 100;

// Ends on the open WHERE so callers append " AND ..." or an ORDER BY; only teams the user belongs
// to appear, and member_count counts every membership of each team.
const char* const kTeamColumns =
    "SELECT t.id, t.name, m.role, (SELECT COUNT(*) FROM team_members x WHERE x.team_id = t.id) AS member_count, "
    "t.prompt_count "
    "FROM team_members m JOIN teams t ON t.id = m.team_id WHERE m.user_id = $1";

// myRole is the caller's own role, taken from the joined membership row.
json teamJson(const storage::Row& r) {
  return {{"id", r.text("id")},
          {"name", r.text("name")},
          {"myRole", r.text("role")},
          {"memberCount", r.integer("member_count")},
          {"promptCount", r.integer("prompt_count")}};
}

json memberJson(const std::string& userId, const std::string& email, const std::optional<std::string>& displayName,
                const std::string& role) {
  // A member without a display name gets an empty string, not null.
  return {{"userId", userId}, {"email", email}, {"displayName", displayName.value_or("")}, {"role", role}};
}

// Nobody is made owner: a role given is "member" or "admin"; adding without one adds a member.
std::string roleField(const json& body, bool memberWhenAbsent) {
  auto it = body.find("role");
  // A missing or null role defaults only when adding; any other value outside the two, "owner"
  // included, is refused.
  if (memberWhenAbsent && (it == body.end() || it->is_null())) return "member";
  if (it == body.end() || !it->is_string() || (*it != "member" && *it != "admin"))
    throw invalid("Role must be \"member\" or \"admin\"");
  return it->get<std::string>();
}

// The caller's role in the team; anyone outside it learns nothing, not even that it exists.
std::string roleIn(storage::Connection& c, const std::string& teamId, const std::string& userId) {
  // A malformed id gets the same not-found as an unknown team, before any query runs.
  if (!text::isId(teamId)) throw notFound("Team not found");
  auto rows = c.query("SELECT role FROM team_members WHERE team_id = $1 AND user_id = $2", {teamId, userId});
  if (rows.empty()) throw notFound("Team not found");
  return rows[0].text("role");
}

// Owners and admins manage members and may delete any prompt in the team.
bool manages(const std::string& role) { return role == "owner" || role == "admin"; }

// Joining order is the order of the team list: a new membership is kept after
// the user's latest one even within one millisecond.
const char* const kJoinedAt =
    "CASE WHEN COALESCE((SELECT MAX(joined_at) FROM team_members WHERE user_id = $2), 0) >= $4 "
    "THEN (SELECT MAX(joined_at) FROM team_members WHERE user_id = $2) + 1 ELSE $4 END";

}  // namespace

// Only references are kept, so the settings and the pool must outlive the service.
TeamsService::TeamsService(const Settings& settings, storage::Pool& pool) : settings_(settings), pool_(pool) {}

// Each write calls this after its own checks and before its transaction, so a request refused for
// bad input or a missing role does not use up the user's allowance.
void TeamsService::countWrite(const std::string& userId) {
  storage::spendPerMinute(pool_, "team-write:" + userId, settings_.writesPerUserPerMinute,
                          "You are doing that too often. Please wait a minute and try again.");
}

json TeamsService::list(const std::string& userId) {
  auto c = pool_.acquire();
  json out = json::array();
  // joined_at breaks ties by team id; kJoinedAt keeps a user's joined_at values rising, so the
  // team joined last comes last.
  for (const auto& r : c->query(std::string(kTeamColumns) + " ORDER BY m.joined_at, t.id", {userId}))
    out.push_back(teamJson(r));
  return out;
}

json TeamsService::get(const std::string& userId, const std::string& teamId) {
  if (!text::isId(teamId)) throw notFound("Team not found");
  auto c = pool_.acquire();
  // Adding the team id to the member-only query means a team the caller is not in answers not
  // found.
  auto rows = c->query(std::string(kTeamColumns) + " AND t.id = $2", {userId, teamId});
  if (rows.empty()) throw notFound("Team not found");
  return teamJson(rows[0]);
}

json TeamsService::create(const std::string& userId, const json& body) {
  fields::requireObject(body);
  const std::string name = text::trim(fields::requireString(body, "name"));
  if (name.empty()) throw invalid("Enter a team name");
  if (text::utf8Length(name) > kNameMax || text::hasControlChars(name))
    throw invalid("A team name is one line of at most " + std::to_string(kNameMax) + " characters");
  // Validation comes first so a refused name spends no write.
  countWrite(userId);
  const std::string id = crypto::newId();
  const auto now = nowMs();
  // Both inserts share one transaction, so a team is never stored without its owner's membership;
  // if the user's latest joined_at is 1000 and now is 1000, the new membership gets 1001.
  pool_.transact(true, [&](storage::Connection& c) {
    c.query("INSERT INTO teams (id, name, owner_id, prompt_count, created_at) VALUES ($1, $2, $3, 0, $4)",
            {id, name, userId, now});
    c.query(std::string("INSERT INTO team_members (team_id, user_id, role, joined_at) VALUES ($1, $2, $3, ") +
                kJoinedAt + ")",
            {id, userId, std::string("owner"), now});
  });
  // Built from known values rather than read back: a new team has only its owner and no prompts.
  return {{"id", id}, {"name", name}, {"myRole", "owner"}, {"memberCount", 1}, {"promptCount", 0}};
}

json TeamsService::members(const std::string& userId, const std::string& teamId) {
  auto c = pool_.acquire();
  // Called only for its throw: anyone outside the team gets not found.
  roleIn(*c, teamId, userId);
  json out = json::array();
  for (const auto& r : c->query("SELECT m.user_id, u.email, u.display_name, m.role FROM team_members m "
                                "JOIN users u ON u.id = m.user_id WHERE m.team_id = $1 ORDER BY m.joined_at, m.user_id",
                                {teamId}))
    out.push_back(memberJson(r.text("user_id"), r.text("email"), r.optText("display_name"), r.text("role")));
  return out;
}

json TeamsService::addMember(const std::string& userId, const std::string& teamId, const json& body) {
  fields::requireObject(body);
  // Keyed as sign-in keys it, so the member added is the account that signs in with the address.
  const auto normalized = text::normalizeEmail(fields::requireString(body, "email"));
  // An address normalizeEmail rejects yields no value.
  if (!normalized) throw invalid("Please enter a valid email");
  const std::string& email = *normalized;
  const std::string role = roleField(body, true);
  {
    // The pre-check's connection is released at the end of this block, before countWrite and the
    // transaction take their own.
    auto c = pool_.acquire();
    if (!manages(roleIn(*c, teamId, userId))) throw forbidden("Only the team's owner and admins can add members");
  }
  countWrite(userId);
  const auto now = nowMs();
  return pool_.transact(true, [&](storage::Connection& c) {
    // Checked again inside the transaction because the caller's role may have changed since the
    // pre-check.
    if (!manages(roleIn(c, teamId, userId))) throw forbidden("Only the team's owner and admins can add members");
    // An address without an account gets one now; signing in with it later finds the team.
    c.query(
        "INSERT INTO users (id, email, display_name, created_at) VALUES ($1, $2, NULL, $3) "
        "ON CONFLICT (email) DO NOTHING",
        {crypto::newId(), email, now});
    // Read back after the insert-or-nothing so an existing account's id is used; .at(0) throws if
    // no row came back.
    auto user = c.query("SELECT id, display_name FROM users WHERE email = $1", {email}).at(0);
    auto added =
        c.query(std::string("INSERT INTO team_members (team_id, user_id, role, joined_at) VALUES ($1, $2, $3, ") +
                    kJoinedAt + ") ON CONFLICT (team_id, user_id) DO NOTHING RETURNING user_id",
                {teamId, user.text("id"), role, now});
    // No returned row means the membership already existed and the insert was skipped.
    if (added.empty()) throw conflict("This person is already in the team");
    return memberJson(user.text("id"), email, user.optText("display_name"), role);
  });
}

json TeamsService::setRole(const std::string& userId, const std::string& teamId, const std::string& memberId,
                           const json& body) {
  fields::requireObject(body);
  // The role is validated before the owner check, so a bad body is refused even for non-owners.
  const std::string role = roleField(body, false);
  countWrite(userId);
  return pool_.transact(true, [&](storage::Connection& c) {
    if (roleIn(c, teamId, userId) != "owner") throw forbidden("Only the team's owner can change roles");
    // Only after the caller proves ownership is the member id examined, so others learn nothing
    // about members.
    if (!text::isId(memberId)) throw notFound("Member not found");
    auto rows = c.query(
        "SELECT m.role, u.email, u.display_name FROM team_members m JOIN users u ON u.id = m.user_id "
        "WHERE m.team_id = $1 AND m.user_id = $2",
        {teamId, memberId});
    if (rows.empty()) throw notFound("Member not found");
    // With this check and roleField refusing "owner", no role change can demote the owner or
    // create another one.
    if (rows[0].text("role") == "owner") throw forbidden("The owner's role cannot be changed");
    c.query("UPDATE team_members SET role = $3 WHERE team_id = $1 AND user_id = $2", {teamId, memberId, role});
    return memberJson(memberId, rows[0].text("email"), rows[0].optText("display_name"), role);
  });
}

// An admin may remove any member but the owner, another admin or themselves included.
void TeamsService::removeMember(const std::string& userId, const std::string& teamId, const std::string& memberId) {
  {
    auto c = pool_.acquire();
    if (!manages(roleIn(*c, teamId, userId))) throw forbidden("Only the team's owner and admins can remove members");
  }
  countWrite(userId);
  pool_.transact(true, [&](storage::Connection& c) {
    if (!manages(roleIn(c, teamId, userId))) throw forbidden("Only the team's owner and admins can remove members");
    if (!text::isId(memberId)) throw notFound("Member not found");
    auto rows = c.query("SELECT role FROM team_members WHERE team_id = $1 AND user_id = $2", {teamId, memberId});
    if (rows.empty()) throw notFound("Member not found");
    if (rows[0].text("role") == "owner") throw forbidden("The owner cannot be removed from the team");
    // The member's prompts stay in the library.
    c.query("DELETE FROM team_members WHERE team_id = $1 AND user_id = $2", {teamId, memberId});
  });
}

namespace {

// A team's list walks its prompts newest first, a page at a time, by the last
// (createdAt, id) written.
const char* const kPageWhere =
    " FROM team_prompts WHERE team_id = $1 AND (created_at, id) < ($2, $3) ORDER BY created_at DESC, id DESC LIMIT ";
// Serves both as the row limit given to fitPage and as the SQL LIMIT of its sizing query.
constexpr std::size_t kPageRowsMax = 4096;
// Lists up to this many stored bytes are kept rendered between requests.
constexpr std::int64_t kCachedListBytes = 4 * 1024 * 1024;

}  // namespace

// A page of a team's prompts rendered as unclosed JSON objects, with the keyset of its last row so
// the next page can follow it.
struct TeamsService::RenderedList {
  struct Item {
    std::string json;  // the prompt up to its "authorId" field, the author's names still to come
    std::string authorId;
  };
  // The team's list_version the page was read under; only first pages get one set, and only they
  // are cached.
  std::int64_t version = 0;
  std::vector<Item> items;
  std::size_t bytes = 0;
  bool complete = true;  // no prompt after these
  // With no rows read these keep their start values, which are also the first page's keyset.
  std::int64_t lastCreatedAt = std::numeric_limits<std::int64_t>::max();
  std::string lastId;

  // The next page after `after` (none: the first), at least one prompt and at most about `budget` stored bytes.
  static std::shared_ptr<RenderedList> read(storage::Connection& c, const std::string& teamId,
                                            const RenderedList* after, std::int64_t budget) {
    // The first page starts below (INT64 max, ""), which admits every prompt whose created_at is
    // below that maximum.
    const storage::Params keyset{teamId, after ? after->lastCreatedAt : std::numeric_limits<std::int64_t>::max(),
                                 after ? after->lastId : std::string()};
    auto list = std::make_shared<RenderedList>();
    // The first query reads only each row's bytes so fitPage can choose how many rows fit the
    // budget; the second then reads just that many rows in full, in the same order.
    const auto fit = storage::fitPage(c, "SELECT bytes" + std::string(kPageWhere) + std::to_string(kPageRowsMax),
                                      keyset, budget, kPageRowsMax);
    list->complete = fit.complete;
    storage::Rows rows;
    if (fit.rows > 0)
      rows = c.query("SELECT id, title, content, tags, category, optional_blocks, created_at, author_id" +
                         std::string(kPageWhere) + std::to_string(fit.rows),
                     keyset);
    list->items.reserve(rows.size());
    for (const auto& r : rows) {
      std::string out;
      out.reserve(r.text("content").size() + r.text("optional_blocks").size() + r.text("title").size() + 200);
      out += '{';
      jsontext::appendField(out, "id", r.text("id"));
      out += ',';
      jsontext::appendField(out, "title", r.text("title"));
      out += ',';
      jsontext::appendField(out, "content", r.text("content"));
      // tags and optional_blocks are stored as JSON text by publish, so they are spliced in
      // without quoting.
      out += ",\"tags\":" + r.text("tags") + ',';
      jsontext::appendNullableField(out, "category", r.optText("category"));
      out += ",\"optionalBlocks\":" + r.text("optional_blocks") + ',';
      jsontext::appendField(out, "createdAt", isotime::format(r.integer("created_at")));
      out += ',';
      // The object is left open after authorId; nextPiece appends the author's names and the
      // closing brace.
      jsontext::appendField(out, "authorId", r.text("author_id"));
      // The page's size counts each rendered item plus a fixed 64 bytes, and is what the cache
      // totals.
      list->bytes += out.size() + 64;
      list->items.push_back({std::move(out), r.text("author_id")});
    }
    if (!rows.empty()) {
      list->lastCreatedAt = rows.back().integer("created_at");
      list->lastId = rows.back().text("id");
    }
    return list;
  }
};

// The state of one streamed answer, held by the pieces callback and advanced by nextPiece.
struct TeamsService::ListCursor {
  std::string teamId;
  std::unordered_map<std::string, std::string> authors;  // author id: the fields that close a prompt
  std::shared_ptr<const RenderedList> items;             // the whole cached list, or the page read last
  std::size_t next = 0;                                  // the next of `items` to write
  // opened means '[' was written, written means a comma precedes the next item, closed means ']'
  // was written.
  bool opened = false, written = false, closed = false;
};

// An entry is returned only under the current version; callers hold a shared pointer, so an entry
// replaced meanwhile stays alive for them.
std::shared_ptr<const TeamsService::RenderedList> TeamsService::cachedList(const std::string& teamId,
                                                                           std::int64_t version) {
  std::lock_guard lock(listsMutex_);
  auto it = lists_.find(teamId);
  return it != lists_.end() && it->second->version == version ? it->second : nullptr;
}

// The old entry's bytes are subtracted first; with 63 MiB kept and a 2 MiB list arriving, the
// whole cache is cleared and then holds 2 MiB.
void TeamsService::keepList(const std::string& teamId, std::shared_ptr<const RenderedList> list) {
  constexpr std::size_t kCacheBytes = 64 * 1024 * 1024;
  std::lock_guard lock(listsMutex_);
  auto& slot = lists_[teamId];
  if (slot) listsBytes_ -= slot->bytes;
  if (listsBytes_ + list->bytes > kCacheBytes) {  // rarely reached: start afresh
    lists_.clear();
    listsBytes_ = 0;
  }
  listsBytes_ += list->bytes;
  lists_[teamId] = std::move(list);
}

Pieces TeamsService::prompts(const std::string& userId, const std::string& teamId) {
  if (!text::isId(teamId)) throw notFound("Team not found");
  auto cursor = std::make_shared<ListCursor>();
  cursor->teamId = teamId;
  // Membership, version, author names and the first page are all read in this one transaction.
  pool_.transact(false, [&](storage::Connection& c) {
    auto team = c.query(
        "SELECT t.list_version FROM team_members m JOIN teams t ON t.id = m.team_id "
        "WHERE m.team_id = $1 AND m.user_id = $2",
        {teamId, userId});
    if (team.empty()) throw notFound("Team not found");
    const auto version = team[0].integer("list_version");
    // Names as they are now: authors may rename themselves at any time.
    for (const auto& r : c.query("SELECT id, display_name, email FROM users WHERE id IN "
                                 "(SELECT DISTINCT author_id FROM team_prompts WHERE team_id = $1)",
                                 {teamId})) {
      // Each author's closing fields are rendered once here and reused for every prompt of that
      // author; a null display name becomes an empty string.
      std::string names = ",";
      jsontext::appendField(names, "authorDisplayName",
                            r.isNull("display_name") ? std::string() : r.text("display_name"));
      names += ',';
      jsontext::appendField(names, "authorEmail", r.text("email"));
      names += '}';
      cursor->authors.emplace(r.text("id"), std::move(names));
    }
    cursor->items = cachedList(teamId, version);
    if (!cursor->items) {
      // Read after the version, so what is kept under it is never older than it.
      auto first = RenderedList::read(c, teamId, nullptr, kCachedListBytes);
      first->version = version;
      // Only a read that reached the end of the library fits the cache; otherwise it is just the
      // first page and nextPiece reads on.
      if (first->complete) keepList(teamId, first);
      cursor->items = std::move(first);
    }
  });
  // The callback captures this, so the service must outlive the returned pieces; it is set only
  // while the list is still open.
  Pieces out{nextPiece(*cursor), {}};
  if (!cursor->closed) out.more = [this, cursor] { return cursor->closed ? std::string() : nextPiece(*cursor); };
  return out;
}

// The next piece of a team's list, about kPieceBytes; pages after the first
// are read as they are needed.
std::string TeamsService::nextPiece(ListCursor& cur) {
  // An author missing from the map still gets both name fields and the closing brace.
  static const std::string kUnknown = ",\"authorDisplayName\":\"\",\"authorEmail\":\"\"}";
  std::string out;
  if (!cur.opened) {
    out += '[';
    cur.opened = true;
  }
  // The check comes before each item, so a piece may pass kPieceBytes by up to one item.
  while (!cur.closed && out.size() < kPieceBytes) {
    if (cur.next < cur.items->items.size()) {
      const auto& item = cur.items->items[cur.next];
      if (cur.written) out += ',';
      out += item.json;
      auto author = cur.authors.find(item.authorId);
      out += author == cur.authors.end() ? kUnknown : author->second;
      cur.written = true;
      ++cur.next;
    } else if (cur.items->complete) {
      out += ']';
      cur.closed = true;
    } else {
      // Each later page is read in its own transaction, sized to about one piece, continuing after
      // the current page's last row; the page it replaces is freed unless the cache holds it.
      cur.items = pool_.transact(false, [&](storage::Connection& c) {
        return RenderedList::read(c, cur.teamId, cur.items.get(), static_cast<std::int64_t>(kPieceBytes));
      });
      cur.next = 0;
    }
  }
  return out;
}

json TeamsService::publish(const std::string& userId, const std::string& teamId, const json& body) {
  fields::requireObject(body);
  const std::string where = "Prompt: ";
  const std::string title = text::trim(records::text(body, "title", where, true));
  if (title.empty()) throw invalid("Prompt: title is empty");
  if (text::hasControlChars(title)) throw invalid("Prompt: title must be one line");
  const std::string content = records::text(body, "content", where, false);
  if (text::trim(content).empty()) throw invalid("Prompt: content is empty");
  const json tags = records::tags(body, where);
  const auto category = records::nullableText(body, "category", where, true);
  const json blocks = records::blocks(body, where);
  const std::string tagsText = tags.dump(), blocksText = blocks.dump();
  // Measured the same way as the bytes column that the cap and page sizing sum.
  const auto bytes = static_cast<std::int64_t>(title.size() + content.size() + tagsText.size() +
                                               (category ? category->size() : 0) + blocksText.size());
  {
    auto c = pool_.acquire();
    // Any member may publish; the pre-check keeps non-members from spending writes.
    roleIn(*c, teamId, userId);
  }
  countWrite(userId);
  const std::string id = crypto::newId();
  const auto now = nowMs();
  auto createdAt = pool_.transact(true, [&](storage::Connection& c) {
    roleIn(c, teamId, userId);
    // Publishers of one team take turns, so the library's size is counted right.
    c.lockKey("team-library:" + teamId);
    const auto stored =
        c.query("SELECT COALESCE(SUM(bytes), 0) AS bytes FROM team_prompts WHERE team_id = $1", {teamId})
            .at(0)
            .integer("bytes");
    // With a 10 MB cap and 9.9 MB stored, a 200 KB prompt is refused with 413 before anything
    // changes.
    if (stored + bytes > settings_.maxTeamLibraryBytes)
      throw ApiError(413, "This team library would pass its cap of " +
                              records::sizeText(settings_.maxTeamLibraryBytes) +
                              ". Delete some prompts before adding more.");
    // The count and the cap are one statement, so parallel publishers cannot overfill the library.
    if (c.query("UPDATE teams SET prompt_count = prompt_count + 1, list_version = list_version + 1 "
                "WHERE id = $1 AND prompt_count < $2 RETURNING id",
                {teamId, std::int64_t{settings_.teamPromptsMax}})
            .empty())
      throw conflict("This team library is full (" + std::to_string(settings_.teamPromptsMax) +
                     " prompts). Delete some before adding more.");
    // Newest first: a prompt is kept after the team's latest one even within one millisecond.
    return c
        .query(
            "INSERT INTO team_prompts (id, team_id, author_id, title, content, tags, category, "
            "optional_blocks, bytes, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $10, "
            "CASE WHEN COALESCE((SELECT MAX(created_at) FROM team_prompts WHERE team_id = $2), 0) >= $9 "
            "THEN (SELECT MAX(created_at) FROM team_prompts WHERE team_id = $2) + 1 ELSE $9 END) "
            "RETURNING created_at",
            {id, teamId, userId, title, content, tagsText, category ? Param(*category) : Param(nullptr), blocksText,
             now, bytes})
        .at(0)
        .integer("created_at");
  });
  // createdAt is the stored value, which may be the request time or one past the team's newest
  // prompt.
  return {{"id", id},
          {"title", title},
          {"content", content},
          {"tags", tags},
          {"category", category ? json(*category) : json(nullptr)},
          {"optionalBlocks", blocks},
          {"authorId", userId},
          {"createdAt", isotime::format(createdAt)}};
}

void TeamsService::deletePrompt(const std::string& userId, const std::string& teamId, const std::string& promptId) {
  {
    auto c = pool_.acquire();
    roleIn(*c, teamId, userId);
  }
  countWrite(userId);
  pool_.transact(true, [&](storage::Connection& c) {
    // The role is kept so admins and the owner can delete prompts they did not write.
    const std::string role = roleIn(c, teamId, userId);
    if (!text::isId(promptId)) throw notFound("Prompt not found");
    auto rows = c.query("SELECT author_id FROM team_prompts WHERE id = $1 AND team_id = $2", {promptId, teamId});
    if (rows.empty()) throw notFound("Prompt not found");
    // A plain member may delete only prompts they wrote.
    if (!manages(role) && rows[0].text("author_id") != userId)
      throw forbidden("Only its author, an admin or the owner can delete this prompt");
    // Parallel deletes of one prompt all get this far on PostgreSQL: only the
    // one that removed the row lowers the count.
    if (c.query("DELETE FROM team_prompts WHERE id = $1 RETURNING id", {promptId}).empty())
      throw notFound("Prompt not found");
    // Raising list_version stops the cached list from being served, as publish does too.
    c.query("UPDATE teams SET prompt_count = prompt_count - 1, list_version = list_version + 1 WHERE id = $1",
            {teamId});
  });
}

}  // namespace quillora::teams
