#pragma once
// Decoded images the interface holds by resource id (the image commands):
// decode once, read size or pixels, close when done.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace kaveno::host {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// PNG, JPEG, GIF, WebP, ICO, BMP. Throws UserError when the bytes are not an
// image it can read.
RgbaImage decodeImage(std::span<const std::uint8_t> bytes);

class ImageResources {
 public:
  std::uint32_t add(RgbaImage image);
  std::optional<RgbaImage> get(std::uint32_t rid) const;
  bool close(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, RgbaImage> images_;  // guarded by mutex_
  std::uint32_t nextRid_ = 1;                  // guarded by mutex_
};

}  // namespace kaveno::host
