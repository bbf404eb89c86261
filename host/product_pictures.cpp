/*
 * Reduces product pictures to JPEGs under a byte limit, and registers the commands that upload
 * them to the image service or delete them from it. The upload command decodes the data URL and
 * keeps it inline when the service is not ready. Otherwise it compresses through loadFitted, then
 * repeated encodeJpeg calls with lower quality and size, and uploads under a random name. When
 * compression fails it sends the original bytes, and when the upload fails it falls back to an
 * inline data URL. Deletion acts only on URLs the cloud client recognises as service images.
 */
#include "host/product_pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "host/host_context.h"
#include "store/base64.h"
#include "store/log.h"
#include "store/random_source.h"
#include "store/session_context.h"
#include "store/user_error.h"
#include "sync/push.h"

namespace kaveno::host {

using nlohmann::json;

namespace {

constexpr const char* kUnreadablePicture = "تعذّر قراءة الصورة";
// At most this many JPEG encodings are tried for one picture.
constexpr int kAttempts = 8;
// The picture is not shrunk further once a side would fall below this many pixels.
constexpr int kSmallestSide = 200;

// Lets unique_ptr release GObjects, both the loader and pixbufs.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// The loader decodes straight at the reduced size, so a huge photo never
// needs its full-size pixels in memory.
void fitLongestSide(GdkPixbufLoader* loader, int width, int height, gpointer) {
  // Keeps the aspect ratio: a 4000×3000 photo gets scale kPictureLongestSide / 4000 on both sides.
  // std::max(1, …) keeps a very thin picture from reaching 0 pixels.
  const int longest = std::max(width, height);
  if (longest <= kPictureLongestSide) return;
  const double scale = static_cast<double>(kPictureLongestSide) / longest;
  gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale)),
                             std::max(1, static_cast<int>(height * scale)));
}

Pixbuf loadFitted(std::string_view bytes) {
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
  // The signal fires once the image's size is known and before any pixels are decoded, so the
  // reduced size applies to the decoding itself.
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(fitLongestSide), nullptr);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // As in decodeImage, the loader is always closed, and a failed write's error is kept.
  ok = gdk_pixbuf_loader_close(loader.get(), ok ? &error : nullptr) && ok;
  if (error) g_error_free(error);
  GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!decoded) return nullptr;
  // JPEG has no transparency: lay the picture on white.
  const int width = gdk_pixbuf_get_width(decoded);
  const int height = gdk_pixbuf_get_height(decoded);
  // The loader owns `decoded`, which is freed with the loader at return. The flat copy is the only
  // pixbuf handed on.
  Pixbuf flat(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  if (!flat) return nullptr;
  gdk_pixbuf_fill(flat.get(), 0xffffffff);
  // Draws at scale 1 onto the white canvas, so transparent areas come out white.
  gdk_pixbuf_composite(decoded, flat.get(), 0, 0, width, height, 0, 0, 1, 1, GDK_INTERP_BILINEAR, 255);
  return flat;
}

// Returns the encoded bytes, or nothing when gdk-pixbuf cannot save them; the quality goes in as a
// decimal string option.
std::optional<std::string> encodeJpeg(GdkPixbuf* picture, int quality) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const std::string level = std::to_string(quality);
  if (!gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "jpeg", &error, "quality", level.c_str(), nullptr)) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

}  // namespace

// The service counts as ready only with a cloud client, a configured image service URL, and a
// non-empty access token.
bool pictureServiceReady(HostContext& context) {
  sync::CloudClient* cloud = cloudOf(context);
  return cloud && !cloud->config().imageServiceUrl.empty() && !cloud->accessToken().empty();
}

std::optional<std::string> compressPicture(std::string_view bytes) {
  Pixbuf current = loadFitted(bytes);
  if (!current) return std::nullopt;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Attempts 0 to 6 give qualities 90, 80, …, 30, and attempt 7 stays at 30 because of the 0.3
    // floor. lround stops a value such as 0.7999… from truncating to 79.
    const int quality = static_cast<int>(std::lround(std::max(0.3, 0.9 - 0.1 * attempt) * 100));
    if (auto jpeg = encodeJpeg(current.get(), quality); jpeg && jpeg->size() <= kPictureLimitBytes) return jpeg;
    // After each encoding that is too large, both sides shrink to 80%. For example, 1000×250
    // becomes 800×200 and continues, but the next step, 640×160, stops the loop.
    const int width = static_cast<int>(gdk_pixbuf_get_width(current.get()) * 0.8);
    const int height = static_cast<int>(gdk_pixbuf_get_height(current.get()) * 0.8);
    if (width < kSmallestSide || height < kSmallestSide) break;
    current.reset(gdk_pixbuf_scale_simple(current.get(), width, height, GDK_INTERP_BILINEAR));
    if (!current) break;
  }
  // No result here makes the command upload the original bytes with their own type.
  return std::nullopt;
}

void registerPictureCommands(CommandRegistry& registry) {
  // With the image service at hand the picture is compressed and uploaded;
  // otherwise, or when the upload fails, it stays inline in the record.
  registry.add({"products.uploadPicture", "inventory", {{"dataUrl", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  const std::string dataUrl = args.at("dataUrl").get<std::string>();
                  const auto picture = sync::decodeDataUrl(dataUrl);
                  if (!picture || picture->bytes.empty()) throw UserError(kUnreadablePicture);
                  // Without the service, the original data URL is returned untouched and marked
                  // embedded.
                  if (!pictureServiceReady(context.host)) return json{{"url", dataUrl}, {"embedded", true}};
                  const auto compressed = compressPicture(picture->bytes);
                  const std::string& bytes = compressed ? *compressed : picture->bytes;
                  const std::string mimeType = compressed ? "image/jpeg" : picture->mimeType;
                  // The inline fallback prefers the compressed JPEG, so a failed upload still
                  // stores the smaller picture.
                  const std::string inlineUrl =
                      compressed ? "data:image/jpeg;base64," +
                                       base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
                                 : dataUrl;
                  try {
                    // The name is random, with "jpg" for compressed pictures and the data URL's
                    // own extension otherwise.
                    const std::string name = "product-" + store::newUuid(store::cryptoRandom()) + "." +
                                             (compressed ? std::string("jpg") : picture->extension);
                    return json{{"url", cloudOf(context.host)->uploadImage(name, mimeType, bytes)}, {"embedded", false}};
                  } catch (const std::exception& error) {
                    logLine("[R2]", std::string("تعذّر الرفع: ") + error.what());
                    return json{{"url", inlineUrl}, {"embedded", true}};
                  }
                }});

  registry.add({"products.deletePicture", "inventory", {{"url", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  const std::string url = args.at("url").get<std::string>();
                  sync::CloudClient* cloud = cloudOf(context.host);
                  // URLs the service does not own, data URLs among them, are reported as not
                  // deleted and are never sent to the service.
                  if (!cloud || !cloud->isServiceImage(url)) return json{{"deleted", false}};
                  try {
                    cloud->deleteImage(url);
                    return json{{"deleted", true}};
                  } catch (const std::exception& error) {
                    logLine("[R2]", std::string("تعذّر حذف الصورة: ") + error.what());
                    return json{{"deleted", false}};
                  }
                }});
}

}  // namespace kaveno::host
