#include "cloud/storage_service.h"

#include <set>

namespace kaveno::cloud {
namespace {

using nlohmann::json;

const std::set<std::string> kBuckets = {"backups", "party-documents", "product-images"};

void checkBucket(const std::string& bucket) {
  if (!kBuckets.count(bucket)) throw ApiError(404, "NoSuchBucket", "Bucket not found");
}

// Pictures of "product-images" are readable by anyone holding their URL
// (migration 008), but a listing would hand out every shop's names; it shows
// only the caller's own tenants' paths, whatever the bucket.
constexpr const char* kOwnTenantsOnly =
    "storage.object_tenant(name) = any ((select public.my_tenant_ids())::uuid[])";

std::string claims(const Caller& caller) { return caller.claims.dump(); }

void requireSignedIn(const Caller& caller) {
  if (caller.role != "authenticated") throw ApiError(403, "Unauthorized", "new row violates row-level security policy");
}

}  // namespace

void checkObjectName(const std::string& name) {
  if (name.empty() || name.size() > 1024) throw ApiError(400, "InvalidKey", "Invalid key: " + name);
  size_t start = 0;
  while (true) {
    auto slash = name.find('/', start);
    auto segment = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..")
      throw ApiError(400, "InvalidKey", "Invalid key: " + name);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (unsigned char ch : name)
    if (ch < 0x20 || ch == 0x7f || ch == '\\') throw ApiError(400, "InvalidKey", "Invalid key: " + name);
}

std::string uploadedBytes(const HttpRequest& request, std::string& contentType) {
  contentType = request.header("content-type");
  if (contentType.rfind("multipart/form-data", 0) != 0) {
    if (contentType.empty()) contentType = "application/octet-stream";
    return request.body;
  }
  auto b = contentType.find("boundary=");
  if (b == std::string::npos) throw ApiError(400, "InvalidRequest", "multipart body without boundary");
  std::string boundary = contentType.substr(b + 9);
  if (!boundary.empty() && boundary.front() == '"') boundary = boundary.substr(1, boundary.find('"', 1) - 1);
  std::string delimiter = "--" + boundary;
  const std::string& body = request.body;
  size_t pos = body.find(delimiter);
  while (pos != std::string::npos) {
    size_t headersStart = pos + delimiter.size() + 2;
    size_t headersEnd = body.find("\r\n\r\n", headersStart);
    if (headersEnd == std::string::npos) break;
    std::string headers = body.substr(headersStart, headersEnd - headersStart);
    size_t next = body.find("\r\n" + delimiter, headersEnd + 4);
    if (next == std::string::npos) break;
    // The file is the part with a filename or the unnamed part.
    if (headers.find("filename=") != std::string::npos || headers.find("name=\"\"") != std::string::npos) {
      contentType = "application/octet-stream";
      auto ct = headers.find("Content-Type:");
      if (ct == std::string::npos) ct = headers.find("content-type:");
      if (ct != std::string::npos) {
        auto end = headers.find("\r\n", ct);
        contentType = headers.substr(ct + 13, end == std::string::npos ? std::string::npos : end - ct - 13);
        contentType.erase(0, contentType.find_first_not_of(' '));
      }
      return body.substr(headersEnd + 4, next - headersEnd - 4);
    }
    pos = next + 2;
  }
  throw ApiError(400, "InvalidRequest", "multipart body without a file part");
}

HttpResponse StorageService::handle(const HttpRequest& request, const std::string& rest, const Caller& caller) {
  // rest: object/{bucket}/{name}, object/authenticated/{bucket}/{name},
  // object/list/{bucket}, object/{bucket} (bulk delete)
  if (rest.rfind("object/", 0) != 0) throw ApiError(404, "not_found", "Not found");
  std::string tail = rest.substr(7);
  if (tail.rfind("list/", 0) == 0 && request.method == "POST") return list(request, tail.substr(5), caller);
  if (tail.rfind("authenticated/", 0) == 0) tail = tail.substr(14);
  auto slash = tail.find('/');
  std::string bucket = tail.substr(0, slash);
  checkBucket(bucket);
  if (slash == std::string::npos) {
    if (request.method == "DELETE") return removeMany(request, bucket, caller);
    throw ApiError(400, "InvalidKey", "object name missing");
  }
  std::string name = tail.substr(slash + 1);
  checkObjectName(name);
  if (request.method == "POST" || request.method == "PUT") return upload(request, bucket, name, caller);
  if (request.method == "GET") return download(bucket, name, caller);
  if (request.method == "DELETE") {
    HttpRequest bulk = request;
    bulk.body = json({{"prefixes", {name}}}).dump();
    auto answer = removeMany(bulk, bucket, caller);
    if (answer.body == "[]") throw ApiError(404, "not_found", "Object not found");
    return HttpResponse::json(200, {{"message", "Successfully deleted"}});
  }
  throw ApiError(405, "InvalidRequest", "method not allowed");
}

HttpResponse StorageService::upload(const HttpRequest& request, const std::string& bucket,
                                    const std::string& name, const Caller& caller) {
  requireSignedIn(caller);
  std::string contentType;
  std::string bytes = uploadedBytes(request, contentType);
  bool upsert = request.header("x-upsert") == "true" || request.method == "PUT";
  std::string sql =
      "insert into storage.objects (bucket_id, name, content_type, content) values ($1, $2, $3, $4)";
  if (upsert)
    sql += " on conflict (bucket_id, name) do update set content = excluded.content, "
           "content_type = excluded.content_type, updated_at = now()";
  auto lease = pool_.acquire();
  asCaller(*lease, caller.role, claims(caller), [&](PgConnection& c) {
    return c.execBinary(sql, {bucket, name, contentType}, bytes).affected();
  });
  return HttpResponse::json(200, {{"Key", bucket + "/" + name}, {"Id", bucket + "/" + name}});
}

HttpResponse readObject(PgConnection& c, const std::string& bucket, const std::string& name) {
  // Hex transfer keeps the bytes exact without a binary result mode.
  auto r = c.exec("select content_type, encode(content, 'hex') from storage.objects "
                  "where bucket_id = $1 and name = $2", {bucket, name});
  if (r.rows() == 0) throw ApiError(404, "not_found", "Object not found");
  std::string hex = r.text(0, 1);
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return HttpResponse{200, r.text(0, 0), bytes, {}};
}

HttpResponse StorageService::download(const std::string& bucket, const std::string& name, const Caller& caller) {
  requireSignedIn(caller);
  auto lease = pool_.acquire();
  return asCaller(*lease, caller.role, claims(caller),
                  [&](PgConnection& c) { return readObject(c, bucket, name); });
}

HttpResponse StorageService::removeMany(const HttpRequest& request, const std::string& bucket, const Caller& caller) {
  requireSignedIn(caller);
  auto body = requestJson(request.body);
  if (body.is_discarded() || !body.contains("prefixes") || !body["prefixes"].is_array())
    throw ApiError(400, "InvalidRequest", "prefixes must be a list of object names");
  std::vector<std::string> names;
  for (const auto& p : body["prefixes"]) {
    if (!p.is_string()) throw ApiError(400, "InvalidRequest", "prefixes must be strings");
    checkObjectName(p.get<std::string>());
    names.push_back(p.get<std::string>());
  }
  auto lease = pool_.acquire();
  return asCaller(*lease, caller.role, claims(caller), [&](PgConnection& c) {
    auto r = c.exec("with d as (delete from storage.objects where bucket_id = $1 and name in "
                    "(select jsonb_array_elements_text($2::jsonb)) returning bucket_id, name, updated_at) "
                    "select coalesce(json_agg(json_build_object('bucket_id', bucket_id, 'name', name, "
                    "'updated_at', updated_at)), '[]')::text from d",
                    {bucket, json(names).dump()});
    return HttpResponse{200, "application/json", r.text(0, 0), {}};
  });
}

HttpResponse StorageService::list(const HttpRequest& request, const std::string& bucket, const Caller& caller) {
  checkBucket(bucket);
  requireSignedIn(caller);
  auto body = requestJson(request.body.empty() ? "{}" : request.body);
  if (body.is_discarded() || !body.is_object()) throw ApiError(400, "InvalidRequest", "invalid list request");
  std::string prefix = body.value("prefix", "");
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  int limit = std::clamp(body.value("limit", 100), 1, 1000);
  int offset = std::max(body.value("offset", 0), 0);
  bool descending = body.contains("sortBy") && body["sortBy"].value("order", "asc") == "desc";
  std::string search = body.value("search", "");
  auto lease = pool_.acquire();
  return asCaller(*lease, caller.role, claims(caller), [&](PgConnection& c) {
    // Names directly under the prefix; deeper names show as one folder entry
    // (id null), the way the hosted product lists them.
    std::string sql =
        "with rel as (select substr(name, length($2) + 1) as rest, name, content, content_type, "
        "created_at, updated_at from storage.objects where bucket_id = $1 and "
        "left(name, length($2)) = $2 and " + std::string(kOwnTenantsOnly) + "), "
        "entries as (select split_part(rest, '/', 1) as entry, bool_or(position('/' in rest) = 0 "
        "and true) as is_file, max(updated_at) as updated_at, min(created_at) as created_at, "
        "max(octet_length(content)) filter (where position('/' in rest) = 0) as size, "
        "max(content_type) filter (where position('/' in rest) = 0) as mimetype "
        "from rel group by 1) "
        "select coalesce(json_agg(json_build_object('name', entry, 'id', case when is_file then entry end, "
        "'updated_at', case when is_file then updated_at end, 'created_at', case when is_file then created_at end, "
        "'metadata', case when is_file then json_build_object('size', size, 'mimetype', mimetype) end) "
        "order by entry " + std::string(descending ? "desc" : "asc") + "), '[]')::text from "
        "(select * from entries where entry <> '' and position($3 in entry) > 0 order by entry " +
        std::string(descending ? "desc" : "asc") + " limit $4::int offset $5::int) e";
    auto r = c.exec(sql, {bucket, prefix.empty() ? "" : prefix + "/", search, std::to_string(limit),
                          std::to_string(offset)});
    return HttpResponse{200, "application/json", r.text(0, 0), {}};
  });
}

}  // namespace kaveno::cloud
