/*
 * Keeps users' provider API keys encrypted at rest under one 32-byte server key, using libsodium's
 * XChaCha20-Poly1305 AEAD. loadServerKey takes the key from settings, or from a key file it
 * creates on first start. KeyVault holds the key and wipes it on destruction. checkAgainst stores
 * a keyed hash of the key in the database on first use and refuses a different key later. seal and
 * open turn a secret into base64url text bound to associated data, such as keyBinding's user and
 * provider ids, so a sealed value copied to another pair fails to open.
 */
#include "llm/key_vault.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/text.h"

namespace quillora::llm {
namespace {

// libsodium sizes: a 32-byte key, a 24-byte nonce and a 16-byte authentication tag.
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// sodium_init returns 1 when already started, so repeated calls from each entry point are
// harmless.
void initSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

// sodium_bin2hex writes a terminating NUL, hence the extra byte that pop_back removes. 32 bytes
// give 64 hex digits.
std::string toHex(std::string_view bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  out.pop_back();
  return out;
}

// A file that cannot be opened leaves in failed. Trimming drops the newline that createKeyFile
// writes. Exactly 64 characters are read as hex, anything else as base64, and either way the
// result must be 32 bytes.
std::string readKeyFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read the secret key file " + path);
  std::string value = text::trim(text.str());
  auto bytes = value.size() == 64 ? crypto::hexDecode(value) : crypto::base64Decode(value);
  if (!bytes || bytes->size() != kKeyBytes)
    throw std::runtime_error("the secret key file " + path + " must hold 32 bytes as 64 hex digits or base64");
  return *bytes;
}

// Written to a private temporary file and linked into place, so instances that
// start together never see half a key and agree on one.
void createKeyFile(const std::string& path) {
  // The pid keeps temp names apart for instances on one host. O_EXCL refuses an existing file, and
  // mode 0600 limits access to the owner.
  std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create the secret key file " + path + ": " + std::strerror(errno));
  std::string key(kKeyBytes, '\0');
  randombytes_buf(key.data(), key.size());
  std::string line = toHex(key) + "\n";
  // Plain copies of the key are wiped as soon as they are no longer needed.
  sodium_memzero(key.data(), key.size());
  // The whole line must go out in one write, and fsync must succeed before the file is linked into
  // place.
  bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  sodium_memzero(line.data(), line.size());
  ::close(fd);
  if (!written) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot write the secret key file " + path);
  }
  // link never replaces an existing path. EEXIST means another instance won, and readKeyFile then
  // reads that instance's key. errno is saved first because unlink may change it.
  int linked = ::link(tmp.c_str(), path.c_str());
  int err = errno;
  ::unlink(tmp.c_str());
  if (linked != 0 && err != EEXIST)
    throw std::runtime_error("cannot create the secret key file " + path + ": " + std::strerror(err));
}

}  // namespace

// The newline separates the two ids inside the associated data.
std::string keyBinding(std::string_view userId, std::string_view providerId) {
  return std::string(userId) + '\n' + std::string(providerId);
}

std::string KeyVault::loadServerKey(const Settings& settings) {
  initSodium();
  // A key given directly in settings wins. Its length is checked only by the constructor.
  if (!settings.secretKey.empty()) return settings.secretKey;
  if (::access(settings.secretKeyFile.c_str(), F_OK) != 0) createKeyFile(settings.secretKeyFile);
  return readKeyFile(settings.secretKeyFile);
}

KeyVault::KeyVault(std::string serverKey) : key_(std::move(serverKey)) {
  initSodium();
  if (key_.size() != kKeyBytes) throw std::invalid_argument("the server key must be 32 bytes");
}

KeyVault::~KeyVault() { sodium_memzero(key_.data(), key_.size()); }

std::string KeyVault::checkValue() const {
  // A keyed hash of a fixed text: tells keys apart without revealing them.
  static constexpr char kLabel[] = "quillora provider-key check v1";
  unsigned char out[32];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(kLabel), sizeof kLabel - 1,
                     reinterpret_cast<const unsigned char*>(key_.data()), key_.size());
  return crypto::base64UrlEncode(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

// ON CONFLICT DO NOTHING lets the first instance record its value; every later start compares
// against that stored value, and the comparison is constant-time.
void KeyVault::checkAgainst(storage::Pool& pool) const {
  const std::string mine = checkValue();
  auto c = pool.acquire();
  c->query(
      "INSERT INTO server_secrets (name, value, created_at) VALUES ('provider-key-check', $1, $2) "
      "ON CONFLICT (name) DO NOTHING",
      {mine, nowMs()});
  // at(0) finds a row because the insert above guarantees one exists.
  auto stored = c->query("SELECT value FROM server_secrets WHERE name = 'provider-key-check'").at(0).text("value");
  if (!crypto::constantTimeEqual(stored, mine))
    throw std::runtime_error(
        "the server key is not the one this database's provider keys were sealed with; start with the original "
        "--secret-key-file (or QUILLORA_SECRET_KEY), the same on every instance");
}

// Layout is nonce, then ciphertext and tag. A fresh random nonce means sealing the same secret
// twice gives different text. A 51-byte secret becomes 24+51+16=91 bytes before base64url.
std::string KeyVault::seal(std::string_view plain, std::string_view associated) const {
  std::string out(kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, kNonceBytes);
  unsigned long long length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + kNonceBytes, &length, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
      reinterpret_cast<const unsigned char*>(associated.data()), associated.size(), nullptr, nonce,
      reinterpret_cast<const unsigned char*>(key_.data()));
  out.resize(kNonceBytes + length);
  return crypto::base64UrlEncode(out);
}

// Returns nullopt for bad base64url, short input, a wrong key, altered bytes or different
// associated data.
std::optional<std::string> KeyVault::open(std::string_view sealed, std::string_view associated) const {
  auto raw = crypto::base64UrlDecode(sealed);
  // 40 bytes is the minimum, which is the sealed form of an empty secret.
  if (!raw || raw->size() < kNonceBytes + kTagBytes) return std::nullopt;
  const std::string& bytes = *raw;
  const auto* nonce = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string plain(bytes.size() - kNonceBytes - kTagBytes, '\0');
  unsigned long long length = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr, nonce + kNonceBytes,
          bytes.size() - kNonceBytes, reinterpret_cast<const unsigned char*>(associated.data()), associated.size(),
          nonce, reinterpret_cast<const unsigned char*>(key_.data())) != 0)
    return std::nullopt;
  plain.resize(length);
  return plain;
}

}  // namespace quillora::llm
