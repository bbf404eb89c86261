/*
 * Checks compressPicture on a generated noise photo and on bytes that are no picture, then checks
 * that products.uploadPicture, in a HostContext with no image service configured, answers with the
 * sent data URL marked embedded and refuses a data URL that holds text. noisePng builds the input
 * PNG with gdk-pixbuf, and sizeOf decodes a result back to its width and height.
 */
#include "host/product_pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <random>

#include "host/caller_test_support.h"
#include "host/host_context.h"
#include "store/base64.h"
#include "store/store_test_fixture.h"

namespace kaveno::host {
namespace {

using nlohmann::json;

// A photo-sized picture of noise, which JPEG cannot shrink much: the
// compression has to lower the quality and the size to fit.
std::string noisePng(int width, int height) {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  // The fixed seed gives the same noise on every run, so the compression takes the same path each
  // time.
  std::mt19937 random(7);
  guchar* pixels = gdk_pixbuf_get_pixels(picture);
  // Rows can be padded past width * 4 bytes, so each row starts at y * stride. The inner loop
  // fills the four channel bytes of each pixel, alpha included, because the pixbuf was created
  // with alpha.
  const int stride = gdk_pixbuf_get_rowstride(picture);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 4; ++x) pixels[y * stride + x] = static_cast<guchar>(random());
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "png", nullptr, nullptr);
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(picture);
  return bytes;
}

// Any format gdk-pixbuf can read yields its size. The decoded pixbuf belongs to the loader and is
// released with it.
std::pair<int, int> sizeOf(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  const std::pair<int, int> size{gdk_pixbuf_get_width(decoded), gdk_pixbuf_get_height(decoded)};
  g_object_unref(loader);
  return size;
}

TEST(ProductPicturesTest, APhotoIsShrunkToTheLimitAndTheLongestSide) {
  const std::string photo = noisePng(2400, 1200);
  // Noise at 2400x1200 must exceed ten times the limit, so the test passes only if the compression
  // really lowered the quality or the size.
  ASSERT_GT(photo.size(), kPictureLimitBytes * 10);
  const auto jpeg = compressPicture(photo);
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_LE(jpeg->size(), kPictureLimitBytes);
  const auto [width, height] = sizeOf(*jpeg);
  EXPECT_LE(width, kPictureLongestSide);
  // 2400x1200 is 2:1. A result such as 1600x800 keeps the width at twice the height.
  EXPECT_EQ(width, height * 2);  // the proportions stay
  EXPECT_FALSE(compressPicture("not a picture").has_value());
}

TEST(ProductPicturesTest, WithoutTheImageServiceThePictureStaysInline) {
  store::testing::ScratchFolder folder;
  HostContext host;
  // The bare HostContext has no image service configured, so the upload has to take the inline
  // path.
  registerPictureCommands(host.commands);
  host.store = store::Store::open(folder.file("shop.db"));
  const Caller owner = testing::ownerCaller();
  CommandContext context{host, owner, nullptr};
  const std::string png = noisePng(20, 10);
  const std::string dataUrl =
      "data:image/png;base64," + base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  const auto kept = host.commands.call("products.uploadPicture", {{"dataUrl", dataUrl}}, context);
  ASSERT_EQ(kept.kind, CommandOutcome::Kind::Ok) << kept.error;
  // The kept URL is exactly the data URL that was sent, and embedded is true.
  EXPECT_EQ(kept.result, (json{{"url", dataUrl}, {"embedded", true}}));
  // A data URL with a text type holds no picture, so the command fails with the picture refusal.
  const auto refused = host.commands.call("products.uploadPicture", {{"dataUrl", "data:text/plain,hi"}}, context);
  EXPECT_EQ(refused.error, "تعذّر قراءة الصورة");
}

}  // namespace
}  // namespace kaveno::host
