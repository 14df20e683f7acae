/*
 * Turns an embedded PNG into tightly packed RGBA rows through GdkPixbuf. The loader owns the
 * pixbuf, so the pixels are copied out before the loader is released.
 */
#include "lib/shell/icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace arvolet::shell {

std::optional<IconImage> decode_icon_png(const IconPng& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return std::nullopt;
  // Closing finishes the decoding, so a truncated PNG may pass the write and fail only here. The
  // pixbuf is fetched only when both steps succeeded.
  bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.png.data()), png.png.size(),
                                        nullptr) &&
                gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pb = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<IconImage> image;
  if (pb && gdk_pixbuf_get_width(pb) == png.size && gdk_pixbuf_get_height(pb) == png.size &&
      gdk_pixbuf_get_bits_per_sample(pb) == 8 && gdk_pixbuf_get_colorspace(pb) == GDK_COLORSPACE_RGB) {
    int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* pixels = gdk_pixbuf_read_pixels(pb);
    image = IconImage{png.size, std::vector<std::uint8_t>(static_cast<std::size_t>(png.size) * png.size * 4)};
    for (int y = 0; y < png.size; ++y) {
      for (int x = 0; x < png.size; ++x) {
        // Source rows may be padded, so they are stepped by the row stride: 10 pixels of 3
        // channels take 30 bytes, but the stride may be 32. The destination has no padding.
        const guchar* src = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * channels;
        std::uint8_t* dst = &image->rgba[(static_cast<std::size_t>(y) * png.size + x) * 4];
        std::memcpy(dst, src, 3);
        // An image without an alpha channel becomes fully opaque.
        dst[3] = channels == 4 ? src[3] : 255;
      }
    }
  } else if (!loaded) {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return image;
}

}  // namespace arvolet::shell
