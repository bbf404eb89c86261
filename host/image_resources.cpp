/*
 * Decodes image bytes with gdk-pixbuf into tightly packed RGBA rows, and keeps decoded images in a
 * mutex-guarded map keyed by numeric ids. The image commands decode once and add the result, read
 * it back with get, and remove it with close.
 */
#include "host/image_resources.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "store/user_error.h"

namespace kaveno::host {

namespace {
constexpr const char* kUnreadableImage = "تعذّر قراءة الصورة";
// 64 × 1024 × 1024 = 67,108,864 pixels, up to 256 MiB of RGBA.
constexpr std::size_t kMaxPixels = 64u * 1024u * 1024u;  // refuses decompression bombs
}  // namespace

RgbaImage decodeImage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) throw UserError(kUnreadableImage);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  // The loader is always closed. If the write already failed, null is passed so the first error is
  // not overwritten.
  ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
  GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (error) g_error_free(error);
  if (!decoded) {
    g_object_unref(loader);
    throw UserError(kUnreadableImage);
  }
  // This always yields four channels: a 3-channel picture gets opaque alpha, and an existing alpha
  // channel is kept. The loader owns `decoded`, so the loader can be released only after this copy
  // exists.
  GdkPixbuf* withAlpha = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(loader);
  if (!withAlpha) throw UserError(kUnreadableImage);

  RgbaImage image;
  image.width = gdk_pixbuf_get_width(withAlpha);
  image.height = gdk_pixbuf_get_height(withAlpha);
  if (static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) > kMaxPixels) {
    g_object_unref(withAlpha);
    throw UserError("الصورة كبيرة جدًا");
  }
  // A row in the pixbuf may be longer than width × 4 because of padding, so rows are copied one at
  // a time. For example, width 3 copies 12 bytes per row and skips any padding.
  const int stride = gdk_pixbuf_get_rowstride(withAlpha);
  const guchar* pixels = gdk_pixbuf_read_pixels(withAlpha);
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
  image.rgba.resize(rowBytes * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(pixels + static_cast<std::size_t>(y) * stride, rowBytes,
                image.rgba.begin() + static_cast<std::ptrdiff_t>(rowBytes * y));
  }
  g_object_unref(withAlpha);
  return image;
}

std::uint32_t ImageResources::add(RgbaImage image) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and only grow, so a closed id is never handed out again.
  const std::uint32_t rid = nextRid_++;
  images_.emplace(rid, std::move(image));
  return rid;
}

std::optional<RgbaImage> ImageResources::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = images_.find(rid);
  if (it == images_.end()) return std::nullopt;
  // Returns a copy, so the caller may use it after the lock is released or after the id is closed.
  return it->second;
}

bool ImageResources::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  return images_.erase(rid) > 0;
}

}  // namespace kaveno::host
