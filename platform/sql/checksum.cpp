/*
 * Hashes text with GLib's SHA-384 checksum and returns the raw digest as a Sha384.
 */
#include <glib.h>

#include "sql/migration.hpp"

namespace quillora::platform::sql {

Sha384 sha384(std::string_view text) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA384);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  Sha384 digest{};
  // The length passed in is the buffer's capacity; GLib writes the digest's actual size back into
  // it.
  gsize length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  return digest;
}

}  // namespace quillora::platform::sql
