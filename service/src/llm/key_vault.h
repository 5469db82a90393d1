#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "settings.h"
#include "storage/database.h"

namespace quillora::llm {

// Seals the users' provider keys under the server key with XChaCha20-Poly1305;
// the user and provider are bound in as associated data, so a sealed key copied
// to another row does not open.
class KeyVault {
 public:
  // The server key from QUILLORA_SECRET_KEY, else from the key file, which is
  // made (0600, 32 random bytes as hex) when it does not exist yet.
  static std::string loadServerKey(const Settings& settings);

  explicit KeyVault(std::string serverKey);
  ~KeyVault();
  KeyVault(const KeyVault&) = delete;
  KeyVault& operator=(const KeyVault&) = delete;

  // A start with another server key than the one the database's keys were
  // sealed with stops here, saying why; the first start records the check.
  void checkAgainst(storage::Pool& pool) const;

  std::string seal(std::string_view plain, std::string_view associated) const;  // base64url text
  std::optional<std::string> open(std::string_view sealed, std::string_view associated) const;

 private:
  std::string checkValue() const;
  std::string key_;
};

// Associated data of a stored provider key.
std::string keyBinding(std::string_view userId, std::string_view providerId);

}  // namespace quillora::llm
