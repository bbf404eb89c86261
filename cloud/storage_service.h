#pragma once
// /storage/v1: files of the buckets "backups", "party-documents" and
// "product-images", kept in PostgreSQL (storage.objects) so the same row
// policies guard them: the first path segment names the tenant.

#include "cloud/http_message.h"
#include "cloud/pg.h"

namespace kaveno::cloud {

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

// One stored object as an answer, read under the rights already set on the
// connection; ApiError(404) when there is none (or the caller may not see it).
HttpResponse readObject(PgConnection& connection, const std::string& bucket, const std::string& name);

// The file part of a multipart/form-data body, or the body itself.
std::string uploadedBytes(const HttpRequest& request, std::string& contentType);

}  // namespace kaveno::cloud
