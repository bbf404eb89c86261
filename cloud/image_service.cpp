#include "cloud/image_service.h"

#include "cloud/storage_service.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace kaveno::cloud {
namespace {

const char* kBucket = "product-images";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// name="value" or name=value inside a header's parameter list.
std::string headerParam(const std::string& header, const std::string& name) {
  std::string h = lower(header);
  size_t pos = 0;
  while ((pos = h.find(name + "=", pos)) != std::string::npos) {
    // Must start a parameter, so "filename=" does not match "name=".
    if (pos > 0 && h[pos - 1] != ';' && h[pos - 1] != ' ' && h[pos - 1] != '\t') {
      pos += name.size();
      continue;
    }
    size_t v = pos + name.size() + 1;
    if (v < header.size() && header[v] == '"') {
      auto end = header.find('"', v + 1);
      if (end == std::string::npos) throw ApiError(400, "InvalidRequest", "unterminated quoted parameter");
      return header.substr(v + 1, end - v - 1);
    }
    auto end = header.find(';', v);
    return trim(header.substr(v, end == std::string::npos ? std::string::npos : end - v));
  }
  return {};
}

// The declared type must be an image type we serve, and the bytes must look
// like it, so a script cannot be stored and later served as a picture.
bool imageMatches(const std::string& type, const std::string& b) {
  auto starts = [&](const std::string& magic, size_t at = 0) { return b.compare(at, magic.size(), magic) == 0; };
  if (type == "image/png") return starts("\x89PNG\r\n\x1a\n");
  if (type == "image/jpeg") return starts("\xFF\xD8\xFF");
  if (type == "image/gif") return starts("GIF87a") || starts("GIF89a");
  if (type == "image/webp") return b.size() >= 12 && starts("RIFF") && starts("WEBP", 8);
  return false;
}

std::string origin(const HttpRequest& request) {
  std::string proto = request.header("x-forwarded-proto");
  if (proto != "https") proto = "http";
  return proto + "://" + request.header("host");
}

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
  if (lower(contentTypeHeader).rfind("multipart/form-data", 0) != 0)
    throw ApiError(400, "InvalidRequest", "expected multipart/form-data");
  std::string boundary = headerParam(contentTypeHeader, "boundary");
  if (boundary.empty() || boundary.size() > 200) throw ApiError(400, "InvalidRequest", "multipart body without boundary");
  const std::string delimiter = "--" + boundary;
  // The first delimiter may start the body; later ones follow a CRLF.
  size_t pos = body.rfind(delimiter, 0) == 0 ? 0 : body.find("\r\n" + delimiter);
  if (pos == std::string::npos) throw ApiError(400, "InvalidRequest", "multipart boundary not found");
  if (pos != 0) pos += 2;
  while (true) {
    size_t after = pos + delimiter.size();
    if (body.compare(after, 2, "--") == 0) break;  // closing delimiter
    if (body.compare(after, 2, "\r\n") != 0) throw ApiError(400, "InvalidRequest", "malformed multipart delimiter");
    size_t headersStart = after + 2;
    size_t headersEnd = body.find("\r\n\r\n", headersStart);
    if (headersEnd == std::string::npos) throw ApiError(400, "InvalidRequest", "malformed multipart part");
    size_t next = body.find("\r\n" + delimiter, headersEnd + 4);
    if (next == std::string::npos) throw ApiError(400, "InvalidRequest", "unterminated multipart part");
    std::string disposition, type;
    size_t line = headersStart;
    while (line < headersEnd) {
      size_t eol = body.find("\r\n", line);
      if (eol == std::string::npos || eol > headersEnd) eol = headersEnd;
      std::string h = body.substr(line, eol - line);
      auto colon = h.find(':');
      if (colon != std::string::npos) {
        std::string key = lower(trim(h.substr(0, colon)));
        if (key == "content-disposition") disposition = trim(h.substr(colon + 1));
        if (key == "content-type") type = lower(trim(h.substr(colon + 1)));
      }
      line = eol + 2;
    }
    if (headerParam(disposition, "name") == field) {
      auto semi = type.find(';');
      if (semi != std::string::npos) type = trim(type.substr(0, semi));
      return {headerParam(disposition, "filename"), type, body.substr(headersEnd + 4, next - headersEnd - 4)};
    }
    pos = next + 2;
  }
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
  out.erase(0, out.find_first_not_of('.'));  // no hidden or "." / ".." names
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
  std::string name = request.path.substr(8);
  checkObjectName(name);
  if (request.method == "GET") return serve(name);
  if (request.method == "DELETE") return remove(name, caller);
  throw ApiError(405, "InvalidRequest", "method not allowed");
}

HttpResponse ImageService::upload(const HttpRequest& request, const Caller& caller) {
  if (caller.role != "authenticated") throw ApiError(401, "Unauthorized", "sign in to upload images");
  if (request.body.size() > kMaxImageBytes + 64 * 1024)
    throw ApiError(413, "Payload too large", "images are limited to 10 MiB");
  auto file = multipartField(request.header("content-type"), request.body, "file");
  if (file.bytes.size() > kMaxImageBytes) throw ApiError(413, "Payload too large", "images are limited to 10 MiB");
  if (!imageMatches(file.contentType, file.bytes))
    throw ApiError(415, "InvalidMimeType", "only png, jpeg, webp and gif images are accepted");

  auto lease = pool_.acquire();
  std::string name = asCaller(*lease, caller.role, caller.claims.dump(), [&](PgConnection& c) {
    // The same tenant the client treats as current: the oldest membership.
    auto m = c.exec("select tenant_id from public.store_users where auth_user_id = auth.uid() and is_active "
                    "order by created_at, id limit 1");
    if (m.rows() == 0) throw ApiError(403, "Unauthorized", "no tenant for this user");
    // A random prefix keeps two uploads of "photo.jpg" apart.
    std::string object = m.text(0, 0) + "/" + randomHex(8) + "-" + safeFileName(file.fileName);
    c.execBinary("insert into storage.objects (bucket_id, name, content_type, content) values ($1, $2, $3, $4)",
                 {kBucket, object, file.contentType}, file.bytes);
    return object;
  });
  return HttpResponse::json(200, {{"url", origin(request) + "/images/" + name}});
}

HttpResponse ImageService::serve(const std::string& name) {
  auto lease = pool_.acquire();
  // Read as anon: the public-read policy of 008_product_images.sql decides.
  return asCaller(*lease, "anon", "{}", [&](PgConnection& c) {
    HttpResponse image = readObject(c, kBucket, name);
    image.headers.push_back({"X-Content-Type-Options", "nosniff"});
    return image;
  });
}

HttpResponse ImageService::remove(const std::string& name, const Caller& caller) {
  if (caller.role != "authenticated") throw ApiError(401, "Unauthorized", "sign in to delete images");
  auto lease = pool_.acquire();
  return asCaller(*lease, caller.role, caller.claims.dump(), [&](PgConnection& c) {
    auto member = c.exec("select coalesce(public.is_tenant_member(storage.object_tenant($1)), false)", {name});
    if (member.text(0, 0) != "t") throw ApiError(403, "Unauthorized", "not a member of this image's tenant");
    auto r = c.exec("delete from storage.objects where bucket_id = $1 and name = $2", {kBucket, name});
    if (r.affected() == "0") throw ApiError(404, "not_found", "Object not found");
    return HttpResponse::json(200, {{"message", "Successfully deleted"}});
  });
}

}  // namespace kaveno::cloud
