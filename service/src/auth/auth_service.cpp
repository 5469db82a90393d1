#include "auth/auth_service.h"

#include <iostream>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/error.h"
#include "common/json_fields.h"
#include "common/net_address.h"
#include "common/text.h"
#include "storage/rate_limits.h"

namespace quillora::auth {
namespace {

constexpr std::int64_t kHourMs = 3600 * 1000;
constexpr std::size_t kDisplayNameMax = 50;
const char* const kBadCode = "Invalid or expired code";
const char* const kTooManyTries = "Too many sign-in attempts. Please wait a while and try again.";

std::string codeHash(const std::string& salt, const std::string& code) { return crypto::sha256Hex(salt + ":" + code); }

std::optional<std::string> bearerToken(const std::string& header) {
  static const std::string prefix = "Bearer ";
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string token = text::trim(std::string_view(header).substr(prefix.size()));
  if (token.empty() || token.size() > 200) return std::nullopt;
  return token;
}

User userFromRow(const storage::Row& r) { return {r.text("id"), r.text("email"), r.optText("display_name")}; }

}  // namespace

json userJson(const User& u) {
  return {{"id", u.id},
          {"displayName", u.displayName ? json(*u.displayName) : json(nullptr)},
          {"maskedEmail", text::maskEmail(u.email)}};
}

bool renewsToken(std::int64_t expiresAtMs, std::int64_t now, std::int64_t ttlMs) {
  const std::int64_t slack = std::min(24 * kHourMs, ttlMs / 2);
  return expiresAtMs < now + ttlMs - slack;
}

AuthService::AuthService(const Settings& settings, storage::Pool& pool, mail::Mailer& mailer)
    : settings_(settings), pool_(pool), mailer_(mailer) {}

void AuthService::requestCode(const json& body, const std::string& clientAddress) {
  fields::requireObject(body);
  const auto normalized = text::normalizeEmail(fields::requireString(body, "email"));
  if (!normalized) throw invalid("Please enter a valid email");
  const std::string& email = *normalized;

  const auto now = nowMs();
  const std::string client = net::clientLimitKey(clientAddress);
  {
    // Counted outside any transaction, so a later failure does not undo the hit.
    // Spellings of one mailbox share a budget, and so do the addresses of one IPv6
    // network. Each client has its own budget for a mailbox, so requests from others
    // never spend the person's; the mailbox's ceiling bounds the mail it gets.
    const std::string mailbox = crypto::sha256Hex(text::emailLimitKey(email));
    auto c = pool_.acquire();
    if (!storage::allowHit(*c, "code-client:" + client, settings_.codesPerClientPerHour, kHourMs, now) ||
        !storage::allowHit(*c, "code-address-client:" + mailbox + ":" + client, settings_.codesPerAddressPerHour,
                           kHourMs, now) ||
        !storage::allowHit(*c, "code-address:" + mailbox, settings_.codesPerAddressAllClientsPerHour, kHourMs, now))
      throw tooManyRequests("Too many codes requested. Please wait a while and try again.");
  }

  const std::string code = crypto::sixDigitCode();
  const std::string salt = crypto::base64UrlEncode(crypto::randomBytes(16));
  const std::string codeId = crypto::newId();
  pool_.transact(true, [&](storage::Connection& c) {
    // One request per address at a time, so exactly one code per client stays live.
    c.lockKey("login-code:" + email);
    // A new code replaces the ones this client asked for earlier; those that
    // other clients asked for stay live. Expired rows are tidied on the way.
    c.query("UPDATE login_codes SET used = 1 WHERE email = $1 AND client_key = $2 AND used = 0", {email, client});
    c.query("DELETE FROM login_codes WHERE expires_at < $1", {now - 24 * kHourMs});
    c.query(
        "INSERT INTO login_codes (id, email, code_hash, salt, expires_at, attempts, used, created_at, client_key) "
        "VALUES ($1, $2, $3, $4, $5, 0, 0, $6, $7)",
        {codeId, email, codeHash(salt, code), salt, now + std::int64_t{settings_.codeTtlSeconds} * 1000, now, client});
  });

  const int minutes = (settings_.codeTtlSeconds + 59) / 60;
  mail::Message message{email, "Your Quillora sign-in code",
                        "Your Quillora sign-in code is " + code + "\n\nIt expires in " + std::to_string(minutes) +
                            (minutes == 1 ? " minute" : " minutes") +
                            " and works once. If you did not ask for it, ignore this message.\n"};
  try {
    mailer_.send(message);
  } catch (const std::exception& e) {
    std::cerr << "{\"event\":\"mail_failed\",\"error\":" << json(e.what()).dump() << "}" << std::endl;
    // A code that was not mailed is not left usable.
    auto c = pool_.acquire();
    c->query("UPDATE login_codes SET used = 1 WHERE id = $1", {codeId});
    throw ApiError(503, "We could not send the code right now. Please try again later.");
  }
}

json AuthService::verifyCode(const json& body, const std::string& clientAddress) {
  fields::requireObject(body);
  const auto normalized = text::normalizeEmail(fields::requireString(body, "email"));
  std::string code = text::trim(fields::requireString(body, "code"));
  if (code.size() != 6 || code.find_first_not_of("0123456789") != std::string::npos)
    throw invalid("Please enter the 6-digit code");

  const auto now = nowMs();
  const std::string client = net::clientLimitKey(clientAddress);
  // A client tries the code it asked for, on that code's own tries. A client
  // without one (or whose code is spent) tries the address's newest code on a
  // budget all such clients share: nobody else's guesses spend or cancel the
  // person's code, and the guesses at one address stay few. Every address is
  // counted alike, whether or not it has an account or a code.
  bool own = false;
  {
    auto c = pool_.acquire();
    if (!storage::allowHit(*c, "code-try-client:" + client, settings_.codeTriesPerClientPerHour, kHourMs, now))
      throw tooManyRequests(kTooManyTries);
    if (!normalized) throw unauthorized(kBadCode);
    own = !c->query(
                "SELECT id FROM login_codes WHERE email = $1 AND client_key = $2 AND used = 0 "
                "AND expires_at > $3 AND attempts < $4",
                {*normalized, client, now, std::int64_t{settings_.codeMaxAttempts}})
               .empty();
    if (!own && !storage::allowHit(*c, "code-try-address:" + crypto::sha256Hex(*normalized),
                                   settings_.codeTriesPerAddressPerHour, kHourMs, now))
      throw tooManyRequests(kTooManyTries);
  }
  const std::string& email = *normalized;

  // Returns the user on success; a counted try is committed before the 401.
  auto user = pool_.transact(true, [&](storage::Connection& c) -> std::optional<User> {
    const char* const newest = " AND used = 0 AND expires_at > $2 AND attempts < $3 ORDER BY created_at DESC LIMIT 1";
    auto rows = own ? c.query(std::string("SELECT id, code_hash, salt FROM login_codes WHERE email = $1 AND "
                                          "client_key = $4") +
                                  newest,
                              {email, now, std::int64_t{settings_.codeMaxAttempts}, client})
                    : c.query(std::string("SELECT id, code_hash, salt FROM login_codes WHERE email = $1") + newest,
                              {email, now, std::int64_t{settings_.codeMaxAttempts}});
    if (rows.empty()) return std::nullopt;
    const auto& r = rows[0];
    // A try at one's own code is counted first, in one statement that also
    // re-checks "unused", so parallel tries can neither share a try nor both use the code.
    if (own && c.query("UPDATE login_codes SET attempts = attempts + 1 WHERE id = $1 AND used = 0 AND attempts < $2 "
                       "RETURNING attempts",
                       {r.text("id"), std::int64_t{settings_.codeMaxAttempts}})
                   .empty())
      return std::nullopt;
    if (!crypto::constantTimeEqual(codeHash(r.text("salt"), code), r.text("code_hash"))) return std::nullopt;
    if (c.query("UPDATE login_codes SET used = 1 WHERE id = $1 AND used = 0 RETURNING id", {r.text("id")}).empty())
      return std::nullopt;
    c.query(
        "INSERT INTO users (id, email, display_name, created_at) VALUES ($1, $2, NULL, $3) "
        "ON CONFLICT (email) DO NOTHING",
        {crypto::newId(), email, now});
    return userFromRow(c.query("SELECT id, email, display_name FROM users WHERE email = $1", {email}).at(0));
  });
  if (!user) throw unauthorized(kBadCode);

  std::string token = crypto::newAccessToken();
  auto c = pool_.acquire();
  // Dead tokens of this user are tidied at each sign-in.
  c->query("DELETE FROM access_tokens WHERE user_id = $1 AND (expires_at < $2 OR revoked = 1)", {user->id, now});
  c->query(
      "INSERT INTO access_tokens (token_hash, user_id, created_at, expires_at, revoked) VALUES ($1, $2, $3, $4, 0)",
      {crypto::sha256Hex(token), user->id, now, now + std::int64_t{settings_.tokenTtlDays} * 24 * kHourMs});
  return {{"accessToken", token}, {"user", userJson(*user)}};
}

User AuthService::authenticate(const std::string& header) {
  auto token = bearerToken(header);
  if (!token) throw unauthorized("Please sign in to continue");
  const auto now = nowMs();
  const std::string hash = crypto::sha256Hex(*token);
  auto c = pool_.acquire();
  auto rows = c->query(
      "SELECT u.id, u.email, u.display_name, t.expires_at FROM access_tokens t JOIN users u ON u.id = t.user_id "
      "WHERE t.token_hash = $1 AND t.revoked = 0",
      {hash});
  if (rows.empty() || rows[0].integer("expires_at") <= now)
    throw unauthorized("Your session has expired. Please sign in again.");
  const std::int64_t ttl = std::int64_t{settings_.tokenTtlDays} * 24 * kHourMs;
  if (renewsToken(rows[0].integer("expires_at"), now, ttl))
    c->query("UPDATE access_tokens SET expires_at = $1 WHERE token_hash = $2", {now + ttl, hash});
  return userFromRow(rows[0]);
}

json AuthService::updateMe(const User& user, const json& body) {
  fields::requireObject(body);
  if (!fields::has(body, "displayName")) throw invalid("Field 'displayName' is required");
  std::optional<std::string> name;
  if (!fields::isNull(body, "displayName")) {
    std::string trimmed = text::trim(fields::requireString(body, "displayName"));
    if (text::hasControlChars(trimmed)) throw invalid("Display name cannot contain control characters");
    if (text::utf8Length(trimmed) > kDisplayNameMax)
      throw invalid("Display name must be at most " + std::to_string(kDisplayNameMax) + " characters");
    if (!trimmed.empty()) name = trimmed;
  }
  auto c = pool_.acquire();
  c->query("UPDATE users SET display_name = $1 WHERE id = $2",
           {name ? storage::Param(*name) : storage::Param(nullptr), user.id});
  User updated = user;
  updated.displayName = name;
  return userJson(updated);
}

void AuthService::logout(const std::string& header) {
  auto token = bearerToken(header);
  if (!token) return;
  auto c = pool_.acquire();
  c->query("UPDATE access_tokens SET revoked = 1 WHERE token_hash = $1", {crypto::sha256Hex(*token)});
}

}  // namespace quillora::auth
