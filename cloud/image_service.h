#pragma once
// The product image service: POST /upload stores a picture under the caller's
// tenant in the "product-images" bucket and answers its public URL;
// GET /images/{tenant}/{name} serves it; DELETE on that URL removes it.

#include "cloud/http_message.h"
#include "cloud/pg.h"

namespace kaveno::cloud {

constexpr size_t kMaxImageBytes = 10 * 1024 * 1024;

struct UploadedFile {
  std::string fileName;
  std::string contentType;
  std::string bytes;
};

// The part named `field` of a multipart/form-data body (multipartParts), its
// type lower-cased without parameters. Throws ApiError(400) on a malformed
// body or when there is no such part.
UploadedFile multipartField(const std::string& contentTypeHeader, const std::string& body, const std::string& field);

// A name safe as one path segment: letters, digits, '.', '-', '_' only.
std::string safeFileName(const std::string& uploaded);

class ImageService {
 public:
  explicit ImageService(PgPool& pool) : pool_(pool) {}
  // True for the paths this service owns.
  static bool owns(const std::string& path);
  HttpResponse handle(const HttpRequest& request, const Caller& caller);

 private:
  HttpResponse upload(const HttpRequest& request, const Caller& caller);
  HttpResponse serve(const std::string& name);
  HttpResponse remove(const std::string& name, const Caller& caller);

  PgPool& pool_;
};

}  // namespace kaveno::cloud
