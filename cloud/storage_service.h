#pragma once
// /storage/v1: files of the buckets "backups", "party-documents" and
// "product-images", kept in PostgreSQL (storage.objects) so the same row
// policies guard them: the first path segment names the tenant.

#include "cloud/http_message.h"
#include "cloud/pg.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaveno::cloud {

// Pictures of products, readable by anyone holding their URL (migration 008).
inline constexpr const char* kProductImagesBucket = "product-images";

class StorageService {
 public:
  explicit StorageService(PgPool& pool) : pool_(pool) {}
  HttpResponse handle(const HttpRequest& request, const std::string& rest, const Caller& caller);

 private:
  HttpResponse upload(const HttpRequest& request, const std::string& bucket, const std::string& name,
                      const Caller& caller);
  HttpResponse download(const std::string& bucket, const std::string& name, const Caller& caller);
  HttpResponse removeMany(const HttpRequest& request, const std::string& bucket, const Caller& caller);
  HttpResponse list(const HttpRequest& request, const std::string& bucket, const Caller& caller);

  PgPool& pool_;
};

// Object names: no empty or dot segments, no backslashes or control
// characters, bounded length. Throws ApiError(400) otherwise.
void checkObjectName(const std::string& name);

// The picture type ("image/png", "image/jpeg", "image/webp", "image/gif")
// the bytes start with, or empty.
std::string imageTypeOf(std::string_view bytes);

// imageTypeOf, or ApiError(415) for bytes that are none of those pictures.
std::string requireImage(std::string_view bytes);

// "Image/PNG; q=1" → "image/png".
std::string mediaType(const std::string& contentType);

// A content type that is stored and later sent back as a header: printable
// ASCII only (no CR, LF or other control character) and bounded. Throws
// ApiError(400) otherwise.
void checkStoredHeaderValue(const std::string& value);

// One stored object as an answer, read under the rights already set on the
// connection; ApiError(404) when there is none (or the caller may not see it).
// It is served from the API's own address, so no browser may take it for a
// page there: only a png, jpeg, webp or gif picture (by its bytes) shows
// inline, as that type; anything else comes as an attachment; and every
// answer forbids sniffing and runs sandboxed, with no content of its own.
HttpResponse readObject(PgConnection& connection, const std::string& bucket, const std::string& name);

// One part of a multipart/form-data body; `bytes` points into the body.
struct MultipartPart {
  std::string name;
  std::optional<std::string> fileName;  // when the part has a filename parameter
  std::string contentType;              // as sent; empty when the part has none
  std::string_view bytes;
};

// The parts of a multipart/form-data body, the boundary taken from the
// Content-Type header. Part headers are lines ending in CRLF that hold no
// other control character. Throws ApiError(400) on a malformed body.
std::vector<MultipartPart> multipartParts(const std::string& contentTypeHeader, const std::string& body);

// The file part of a multipart/form-data body (the part with a filename, or
// the unnamed part), or the body itself, and the type it declares, checked
// with checkStoredHeaderValue.
std::string uploadedBytes(const HttpRequest& request, std::string& contentType);

}  // namespace kaveno::cloud
