/*
 * Decodes PNG bytes with gdk-pixbuf into a packed RGBA buffer of size × size × 4 bytes. Only a
 * square image of exactly `size` pixels with alpha and 8 bits per sample is accepted; any other
 * image, or bytes that do not decode, answer nullopt.
 */
#include "assets/icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace quillora::platform {

std::optional<std::vector<std::uint8_t>> decode_png_rgba(std::string_view png, int size) {
  // The stream borrows png's bytes with no destroy function, so png must stay alive until the
  // pixbuf is built.
  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  if (!pixbuf) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> rgba;
  if (gdk_pixbuf_get_width(pixbuf) == size && gdk_pixbuf_get_height(pixbuf) == size &&
      gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    rgba.emplace(static_cast<std::size_t>(size) * size * 4);
    // A row in the pixbuf may be padded past size × 4 bytes, so each row is copied on its own; for
    // size 32 that is 128 bytes per row, whatever the stride.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int row = 0; row < size; ++row)
      std::copy_n(pixels + row * stride, size * 4, rgba->data() + static_cast<std::size_t>(row) * size * 4);
  }
  g_object_unref(pixbuf);
  return rgba;
}

}  // namespace quillora::platform
