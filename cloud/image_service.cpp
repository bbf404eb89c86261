/*
 * Serves product pictures over HTTP. handle sends POST /upload to upload, and sends GET or DELETE
 * on /images/{name} to serve or remove once the object name passes checkObjectName. Each database
 * step borrows a pooled connection and runs inside asCaller under a role and claims, so database
 * policies see either the signed-in caller or anon. An upload is taken from multipart form data,
 * checked for size and for a type that matches its bytes, given a tenant-prefixed randomized name
 * and inserted into storage.objects. The answer is a URL built from the request's own host.
 */
#include "cloud/image_service.h"

#include "cloud/storage_service.h"

#include <sodium.h>

#include <cctype>

namespace kaveno::cloud {
namespace {

// Base of the returned URL. It is https only when the proxy header is exactly "https", otherwise
// http, followed by the Host header as sent.
std::string origin(const HttpRequest& request) {
  std::string proto = request.header("x-forwarded-proto");
  if (proto != "https") proto = "http";
  return proto + "://" + request.header("host");
}

// Hex of `bytes` fresh random bytes, two characters per byte, so randomHex(8) gives 16 characters.
std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace

UploadedFile multipartField(const std::string& contentTypeHeader, const std::string& body, const std::string& field) {
  // The first part whose name matches wins, and later parts with the same name are ignored. A part
  // without a file name yields an empty fileName, which safeFileName turns into "image".
  for (const auto& part : multipartParts(contentTypeHeader, body))
    if (part.name == field) return {part.fileName.value_or(""), mediaType(part.contentType), std::string(part.bytes)};
  throw ApiError(400, "InvalidRequest", "multipart body has no \"" + field + "\" field");
}

std::string safeFileName(const std::string& uploaded) {
  // Browsers may send a full client path; keep only its last segment.
  std::string base = uploaded.substr(uploaded.find_last_of("/\\") == std::string::npos ? 0
                                                                                         : uploaded.find_last_of("/\\") + 1);
  std::string out;
  for (unsigned char c : base) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') out.push_back(static_cast<char>(c));
    else out.push_back('_');
  }
  // Traced: ".." keeps both dots as allowed characters, this erase leaves "", and the check below
  // turns that into "image".
  out.erase(0, out.find_first_not_of('.'));  // no hidden or "." / ".." names
  // Keeping the last 100 characters, not the first, preserves the extension of a long name.
  if (out.size() > 100) out = out.substr(out.size() - 100);
  if (out.empty() || out.find_first_not_of("._") == std::string::npos) out = "image";
  return out;
}

bool ImageService::owns(const std::string& path) { return path == "/upload" || path.rfind("/images/", 0) == 0; }

HttpResponse ImageService::handle(const HttpRequest& request, const Caller& caller) {
  if (request.path == "/upload") {
    if (request.method != "POST") throw ApiError(405, "InvalidRequest", "method not allowed");
    return upload(request, caller);
  }
  // Drops the 8 characters of "/images/", leaving "{tenant}/{file}" as the object name.
  std::string name = request.path.substr(8);
  checkObjectName(name);
  if (request.method == "GET") return serve(name);
  if (request.method == "DELETE") return remove(name, caller);
  throw ApiError(405, "InvalidRequest", "method not allowed");
}

HttpResponse ImageService::upload(const HttpRequest& request, const Caller& caller) {
  if (caller.role != "authenticated") throw ApiError(401, "Unauthorized", "sign in to upload images");
  // The whole body may exceed the image limit by 64 KiB of multipart framing, so a grossly
  // oversized body is refused before parsing. The exact limit applies to the extracted bytes
  // below.
  if (request.body.size() > kMaxImageBytes + 64 * 1024)
    throw ApiError(413, "Payload too large", "images are limited to 10 MiB");
  auto file = multipartField(request.header("content-type"), request.body, "file");
  if (file.bytes.size() > kMaxImageBytes) throw ApiError(413, "Payload too large", "images are limited to 10 MiB");
  // The program names its pictures' types; bytes that say otherwise are not
  // a picture it sent.
  if (requireImage(file.bytes) != file.contentType)
    throw ApiError(415, "InvalidMimeType", "the declared type does not match the image's bytes");

  // The lease holds one pooled connection for this request. asCaller hands back whatever the
  // lambda returns, here the stored object name.
  auto lease = pool_.acquire();
  std::string name = asCaller(*lease, caller.role, caller.claims.dump(), [&](PgConnection& c) {
    // The same tenant the client treats as current: the oldest membership.
    auto m = c.exec("select tenant_id from public.store_users where auth_user_id = auth.uid() and is_active "
                    "order by created_at, id limit 1");
    if (m.rows() == 0) throw ApiError(403, "Unauthorized", "no tenant for this user");
    // A random prefix keeps two uploads of "photo.jpg" apart.
    std::string object = m.text(0, 0) + "/" + randomHex(8) + "-" + safeFileName(file.fileName);
    c.execBinary("insert into storage.objects (bucket_id, name, content_type, content) values ($1, $2, $3, $4)",
                 {kProductImagesBucket, object, file.contentType}, file.bytes);
    return object;
  });
  return HttpResponse::json(200, {{"url", origin(request) + "/images/" + name}});
}

HttpResponse ImageService::serve(const std::string& name) {
  auto lease = pool_.acquire();
  // Read as anon: the public-read policy of 008_product_images.sql decides.
  return asCaller(*lease, "anon", "{}", [&](PgConnection& c) { return readObject(c, kProductImagesBucket, name); });
}

HttpResponse ImageService::remove(const std::string& name, const Caller& caller) {
  if (caller.role != "authenticated") throw ApiError(401, "Unauthorized", "sign in to delete images");
  auto lease = pool_.acquire();
  return asCaller(*lease, caller.role, caller.claims.dump(), [&](PgConnection& c) {
    // coalesce turns a null answer into false. Postgres renders a boolean as "t" or "f", so
    // anything but "t" is refused with 403 before the delete runs.
    auto member = c.exec("select coalesce(public.is_tenant_member(storage.object_tenant($1)), false)", {name});
    if (member.text(0, 0) != "t") throw ApiError(403, "Unauthorized", "not a member of this image's tenant");
    auto r = c.exec("delete from storage.objects where bucket_id = $1 and name = $2", {kProductImagesBucket, name});
    // Zero affected rows means the member check passed but no such object exists in this bucket.
    if (r.affected() == "0") throw ApiError(404, "not_found", "Object not found");
    return HttpResponse::json(200, {{"message", "Successfully deleted"}});
  });
}

}  // namespace kaveno::cloud
