#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "mail/mailer.h"
#include "settings.h"
#include "storage/database.h"

namespace quillora::auth {

using json = nlohmann::json;

struct User {
  std::string id;
  std::string email;
  std::optional<std::string> displayName;
};

json userJson(const User& user);  // what the page stores: id, displayName, maskedEmail

// Sliding expiry: whether a token used now gets a new lifetime. Written at
// most about once a day, but always before it could run out while in use,
// whatever the lifetime.
bool renewsToken(std::int64_t expiresAtMs, std::int64_t now, std::int64_t ttlMs);

// Sign-in by an e-mailed six-digit code, and the bearer tokens it yields.
// Codes and tokens are kept only as hashes.
class AuthService {
 public:
  AuthService(const Settings& settings, storage::Pool& pool, mail::Mailer& mailer);

  void requestCode(const json& body, const std::string& clientAddress);
  json verifyCode(const json& body, const std::string& clientAddress);
  // The user behind an "Authorization: Bearer ..." header; 401 otherwise.
  User authenticate(const std::string& authorizationHeader);
  json updateMe(const User& user, const json& body);
  void logout(const std::string& authorizationHeader);

 private:
  const Settings& settings_;
  storage::Pool& pool_;
  mail::Mailer& mailer_;
};

}  // namespace quillora::auth
