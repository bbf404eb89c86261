// Inline product pictures (data URLs kept while the image service was out of
// reach) uploaded to the image service, and their retry.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "store/base64.h"
#include "store/log.h"
#include "store/store.h"
#include "sync/payload.h"
#include "sync/push.h"

namespace kaveno::sync {

using store::Record;

// Splits "data:{type};base64,{payload}" into type, file extension and decoded bytes; a URL without
// the data: prefix, a comma or the ;base64 marker, or with a payload that does not decode, gives
// nullopt.
std::optional<DecodedImage> decodeDataUrl(const std::string& url) {
  const auto comma = url.find(',');
  if (!url.starts_with("data:") || comma == std::string::npos) return std::nullopt;
  const std::string header = url.substr(5, comma - 5);
  if (!header.ends_with(";base64")) return std::nullopt;
  std::string mime = header.substr(0, header.size() - 7);
  // The extension comes from the type the URL names; one that names none is
  // taken for a JPEG under the usual "jpg".
  std::string extension = "jpg";
  if (const auto slash = mime.find('/'); slash != std::string::npos) {
    // The subtype runs from the slash to the first '+' or the end: "image/svg+xml" gives "svg",
    // "image/png" gives "png" (substr clamps the over-long length), and "image/" keeps "jpg".
    const std::string subtype = mime.substr(slash + 1, mime.find('+', slash) - slash - 1);
    if (!subtype.empty()) extension = subtype;
  }
  // An empty type, as in "data:;base64,…", is sent as image/jpeg.
  if (mime.empty()) mime = "image/jpeg";
  const auto bytes = base64Decode(std::string_view(url).substr(comma + 1));
  if (!bytes) return std::nullopt;
  return DecodedImage{mime, extension, std::string(bytes->begin(), bytes->end())};
}

namespace {

// The image's URL, or nullopt when it stays inline.
std::optional<std::string> uploadOne(PushContext& context, const std::string& dataUrl, const std::string& key,
                                     store::DeviceStorage& storage) {
  const auto image = decodeDataUrl(dataUrl);
  if (!image) {
    logLine("[Sync]", "Image upload error: bad data URL for " + key);
    return std::nullopt;
  }
  std::string fileName = key;
  // A key "{tenant}/42-main" becomes the single file name "{tenant}-42-main.png" for a PNG.
  std::replace(fileName.begin(), fileName.end(), '/', '-');
  fileName += "." + image->extension;
  try {
    return context.cloud.uploadImage(fileName, image->mimeType, image->bytes);
  } catch (const CloudError& error) {
    if (error.networkFailure()) {
      logLine("[R2]", std::string("تعذّر الرفع: ") + error.what());
    } else {
      logLine("[R2]", "رفض الرفع: " + std::to_string(error.status()) + " " + error.what());
    }
  }
  // Reached only after a caught upload error, so retryPendingImages will try again; a bad data URL
  // returns earlier and leaves the flag as it is.
  storage.set(kPendingImagesKey, "1");
  return std::nullopt;
}

bool holdsInlineImage(const Record& product) {
  if (isInlineImage(product.value("image", Record()))) return true;
  const auto images = product.find("images");
  if (images == product.end() || !images->is_array()) return false;
  return std::any_of(images->begin(), images->end(), [](const Record& entry) { return isInlineImage(entry); });
}

// Writes the uploaded URLs to the local product where it still holds the
// same inline picture (the owner may have changed it meanwhile).
void writeBackUrls(store::Store& store, const Record& before, const Record& after) {
  // Each field is written only when the upload changed it and the stored product still holds the
  // value the upload started from; a product deleted meanwhile is left alone.
  const auto id = before.at("id").get<store::RecordId>();
  const std::optional<Record> current = store.get("products", id);
  if (!current) return;
  Record changes = Record::object();
  if (before.value("image", Record()) != after.value("image", Record()) &&
      current->value("image", Record()) == before.value("image", Record())) {
    changes["image"] = after.at("image");
  }
  if (before.value("images", Record()) != after.value("images", Record()) &&
      current->value("images", Record()) == before.value("images", Record())) {
    changes["images"] = after.at("images");
  }
  if (!changes.empty()) store.update("products", id, changes);
}

}  // namespace

Record uploadInlineImages(PushContext& context, const Record& product, store::DeviceStorage& storage) {
  // Offline, signed out or without an inline picture, the product comes back unchanged.
  if (!context.online || !context.signedIn || !holdsInlineImage(product)) return product;
  Record result = product;
  // Keys are {tenant}/{id as JSON}-main for image and {tenant}/{id}-{index} for images; id 42
  // gives "{tenant}/42-0" for the first entry.
  const std::string prefix = context.tenantId + "/" + product.at("id").dump();
  if (isInlineImage(product.value("image", Record()))) {
    if (auto url = uploadOne(context, product.at("image").get<std::string>(), prefix + "-main", storage)) {
      result["image"] = *url;
    }
  }
  if (const auto images = product.find("images"); images != product.end() && images->is_array()) {
    for (std::size_t i = 0; i < images->size(); ++i) {
      if (!isInlineImage((*images)[i])) continue;
      if (auto url = uploadOne(context, (*images)[i].get<std::string>(), prefix + "-" + std::to_string(i), storage)) {
        // A failed upload leaves the data URL in place, so the result can mix URLs and inline
        // pictures.
        result["images"][i] = *url;
      }
    }
  }
  if (result != product) writeBackUrls(context.store, product, result);
  return result;
}

void retryPendingImages(PushContext& context, store::DeviceStorage& storage) {
  // Does nothing unless an earlier upload failed and set the flag.
  if (storage.get(kPendingImagesKey) != "1" || !context.online || !context.signedIn) return;
  std::vector<Record> waiting;
  for (auto& product : context.store.all("products")) {
    if (holdsInlineImage(product)) waiting.push_back(std::move(product));
    // At most five products per call, in the store's order.
    if (waiting.size() == 5) break;
  }
  if (waiting.empty()) {
    // The flag is cleared only by a scan that finds no inline picture left.
    storage.remove(kPendingImagesKey);
    return;
  }
  for (const auto& product : waiting) uploadInlineImages(context, product, storage);
}

}  // namespace kaveno::sync
