/*
 * Serves object storage for a fixed set of buckets whose objects are rows of storage.objects.
 * handle splits the path into a bucket and an object name, checks both, and dispatches to upload,
 * download, removeMany or list. Each of these requires a signed-in caller and runs its SQL through
 * asCaller on a pooled connection with the caller's role and claims. Uploads take the raw body or
 * the file part of a multipart form parsed here, and the product-images bucket accepts only
 * pictures recognised by their bytes. Downloads decode the stored hex and send the bytes with
 * no-sniff and sandbox headers.
 */
#include "cloud/storage_service.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

namespace kaveno::cloud {
namespace {

using nlohmann::json;

// A bucket outside this set is answered as not found before any SQL runs.
const std::set<std::string> kBuckets = {"backups", "party-documents", kProductImagesBucket};

// Upper bound on a content type that is stored and later sent back as a response header.
constexpr size_t kMaxStoredTypeLength = 255;

void checkBucket(const std::string& bucket) {
  if (!kBuckets.count(bucket)) throw ApiError(404, "NoSuchBucket", "Bucket not found");
}

// Pictures of "product-images" are readable by anyone holding their URL
// (migration 008), but a listing would hand out every shop's names; it shows
// only the caller's own tenants' paths, whatever the bucket.
constexpr const char* kOwnTenantsOnly =
    "storage.object_tenant(name) = any ((select public.my_tenant_ids())::uuid[])";

// The caller's claims are serialised to JSON text for asCaller.
std::string claims(const Caller& caller) { return caller.claims.dump(); }

void requireSignedIn(const Caller& caller) {
  // Anonymous callers are refused with 403 before a connection is taken from the pool.
  if (caller.role != "authenticated") throw ApiError(403, "Unauthorized", "new row violates row-level security policy");
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string trim(std::string_view s) {
  // Only spaces and tabs are trimmed; an all-blank input gives an empty string.
  auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

bool fitsStoredHeader(const std::string& value) {
  // Accepts printable ASCII only (0x20 to 0x7e) and at most 255 characters, so no control
  // character or line break can reach a header.
  return value.size() <= kMaxStoredTypeLength &&
         std::all_of(value.begin(), value.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// name="value" or name=value inside a header's parameter list.
std::optional<std::string> headerParam(const std::string& header, const std::string& name) {
  // The name is matched in a lowercased copy, but the value is cut from the original header;
  // lowercasing keeps the length, so positions agree and boundary="AbC" keeps its case.
  std::string h = lower(header);
  size_t pos = 0;
  while ((pos = h.find(name + "=", pos)) != std::string::npos) {
    // Must start a parameter, so "filename=" does not match "name=".
    if (pos > 0 && h[pos - 1] != ';' && h[pos - 1] != ' ' && h[pos - 1] != '\t') {
      pos += name.size();
      continue;
    }
    size_t v = pos + name.size() + 1;
    // A quoted value runs to the next quote with no escapes; an unquoted value runs to ';' and is
    // trimmed. For `form-data; name="file"; filename="a.png"`, name gives "file" and filename
    // gives "a.png".
    if (v < header.size() && header[v] == '"') {
      auto end = header.find('"', v + 1);
      if (end == std::string::npos) throw ApiError(400, "InvalidRequest", "unterminated quoted parameter");
      return header.substr(v + 1, end - v - 1);
    }
    auto end = header.find(';', v);
    return trim(std::string_view(header).substr(v, end == std::string::npos ? std::string::npos : end - v));
  }
  return std::nullopt;
}

// The headers of one part. Lines end in CRLF and nothing else: a bare CR or
// LF (or another control character) would let a value carry a line of its
// own into what is stored and later answered.
void readPartHeaders(std::string_view block, MultipartPart& part) {
  // The last line may lack its CRLF: eol is clamped to the block's end and the loop stops there.
  size_t line = 0;
  while (line < block.size()) {
    size_t eol = std::min(block.find("\r\n", line), block.size());
    std::string_view h = block.substr(line, eol - line);
    // Tab is the only control character allowed, since it may separate a value from its colon.
    if (std::any_of(h.begin(), h.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }))
      throw ApiError(400, "InvalidRequest", "multipart part headers must be lines ending in CRLF");
    auto colon = h.find(':');
    if (colon == std::string_view::npos) throw ApiError(400, "InvalidRequest", "malformed multipart part header");
    std::string key = lower(trim(h.substr(0, colon)));
    std::string value = trim(h.substr(colon + 1));
    // A part without content-disposition keeps an empty name and no filename; a repeated header
    // overwrites the earlier one.
    if (key == "content-disposition") {
      part.name = headerParam(value, "name").value_or("");
      part.fileName = headerParam(value, "filename");
    }
    if (key == "content-type") part.contentType = value;
    line = eol + 2;
  }
}

// Stored objects come from the API's own address; see readObject.
HttpResponse servedObject(const std::string& storedType, std::string bytes) {
  // The type detected from the bytes takes precedence over the stored type, so a recognised image
  // always goes out with its real type.
  std::string type = imageTypeOf(bytes);
  HttpResponse answer{200, type, std::move(bytes),
                      {{"X-Content-Type-Options", "nosniff"},
                       {"Content-Security-Policy", "default-src 'none'; sandbox"}}};
  if (type.empty()) {
    // Rows stored before types were checked may hold anything.
    answer.contentType = !storedType.empty() && fitsStoredHeader(storedType) ? storedType : "application/octet-stream";
    answer.headers.emplace_back("Content-Disposition", "attachment");
  }
  return answer;
}

// Fields of a listing request: absent or null takes the default, a value of
// another JSON type is the caller's mistake.
std::string listText(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_string()) throw ApiError(400, "InvalidRequest", std::string(key) + " must be a string");
  return it->get<std::string>();
}

// Only JSON integers are accepted, and they are clamped into [low, high], e.g. limit 5000 becomes
// 1000 and limit 0 becomes 1. An unsigned value above high is capped before conversion, so a huge
// value cannot wrap to a negative long long.
long long listNumber(const json& body, const char* key, long long fallback, long long low, long long high) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_number_integer()) throw ApiError(400, "InvalidRequest", std::string(key) + " must be a whole number");
  long long value = it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(high)
                        ? high
                        : it->get<long long>();
  return std::clamp(value, low, high);
}

// sortBy is {column, order}; only the order changes a listing here.
bool sortsDescending(const json& body) {
  // Any order other than "desc" sorts ascending, and the column is ignored.
  auto it = body.find("sortBy");
  if (it == body.end() || it->is_null()) return false;
  if (!it->is_object()) throw ApiError(400, "InvalidRequest", "sortBy must be an object");
  return listText(*it, "order") == "desc";
}

}  // namespace

// Names must be 1 to 1024 bytes, with every slash-separated segment non-empty and not "." or "..".
// So "a//b", "/a", "a/" and "a/../b" are refused, as is any control character or backslash.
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

std::string imageTypeOf(std::string_view b) {
  // Each check first makes sure that the input is long enough, so short or empty input simply
  // matches nothing.
  auto starts = [&](std::string_view magic, size_t at = 0) {
    return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // WebP needs RIFF at offset 0 and WEBP at offset 8.
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  return {};
}

std::string requireImage(std::string_view bytes) {
  std::string type = imageTypeOf(bytes);
  // The upload is refused with 415 when its bytes match none of the four picture signatures.
  if (type.empty()) throw ApiError(415, "InvalidMimeType", "only png, jpeg, webp and gif images are accepted");
  return type;
}

std::string mediaType(const std::string& contentType) {
  // Keeps the part before the first ';', trimmed and lowercased: "Multipart/Form-Data; boundary=x"
  // gives "multipart/form-data".
  return lower(trim(std::string_view(contentType).substr(0, contentType.find(';'))));
}

void checkStoredHeaderValue(const std::string& value) {
  if (!fitsStoredHeader(value))
    throw ApiError(400, "InvalidRequest", "the content type must be printable ASCII of at most " +
                                              std::to_string(kMaxStoredTypeLength) + " characters");
}

std::vector<MultipartPart> multipartParts(const std::string& contentTypeHeader, const std::string& body) {
  if (mediaType(contentTypeHeader) != "multipart/form-data")
    throw ApiError(400, "InvalidRequest", "expected multipart/form-data");
  std::string boundary = headerParam(contentTypeHeader, "boundary").value_or("");
  // The boundary must be between 1 and 200 characters.
  if (boundary.empty() || boundary.size() > 200)
    throw ApiError(400, "InvalidRequest", "multipart body without boundary");
  const std::string delimiter = "--" + boundary;
  // The first delimiter may start the body; later ones follow a CRLF.
  size_t pos = body.rfind(delimiter, 0) == 0 ? 0 : body.find("\r\n" + delimiter);
  if (pos == std::string::npos) throw ApiError(400, "InvalidRequest", "multipart boundary not found");
  // Skips the CRLF found before the delimiter, so pos rests on the delimiter's first dash in both
  // cases.
  if (pos != 0) pos += 2;
  std::vector<MultipartPart> parts;
  while (true) {
    size_t after = pos + delimiter.size();
    // Anything after the closing delimiter is ignored.
    if (body.compare(after, 2, "--") == 0) return parts;  // closing delimiter
    if (body.compare(after, 2, "\r\n") != 0) throw ApiError(400, "InvalidRequest", "malformed multipart delimiter");
    // Searching from the delimiter's own CRLF also finds the blank line of a
    // part without headers.
    size_t headersEnd = body.find("\r\n\r\n", after);
    if (headersEnd == std::string::npos) throw ApiError(400, "InvalidRequest", "malformed multipart part");
    // A part's content ends at the CRLF before the next delimiter, and that CRLF is not part of
    // the content.
    size_t next = body.find("\r\n" + delimiter, headersEnd + 4);
    if (next == std::string::npos) throw ApiError(400, "InvalidRequest", "unterminated multipart part");
    // When the part has no headers, the blank line starts at the delimiter's own CRLF and
    // headersEnd equals after. min then gives an empty header block: for
    // "--B\r\n\r\nxyz\r\n--B--", after is 3, headersEnd is 3, and the bytes are "xyz".
    size_t headersStart = std::min(after + 2, headersEnd);
    MultipartPart part;
    readPartHeaders(std::string_view(body).substr(headersStart, headersEnd - headersStart), part);
    part.bytes = std::string_view(body).substr(headersEnd + 4, next - headersEnd - 4);
    parts.push_back(std::move(part));
    // Moves past the CRLF onto the next delimiter for the following round.
    pos = next + 2;
  }
}

// Returns the file's bytes and sets contentType through the out parameter. A non-multipart body is
// taken whole, with application/octet-stream when no type was sent. Either way the type must pass
// the stored-header check before the body is accepted.
std::string uploadedBytes(const HttpRequest& request, std::string& contentType) {
  contentType = request.header("content-type");
  if (mediaType(contentType) != "multipart/form-data") {
    if (contentType.empty()) contentType = "application/octet-stream";
    checkStoredHeaderValue(contentType);
    return request.body;
  }
  for (const auto& part : multipartParts(contentType, request.body)) {
    // The file is the part with a filename or the unnamed part.
    if (!part.fileName && !part.name.empty()) continue;
    contentType = part.contentType.empty() ? "application/octet-stream" : part.contentType;
    checkStoredHeaderValue(contentType);
    return std::string(part.bytes);
  }
  throw ApiError(400, "InvalidRequest", "multipart body without a file part");
}

HttpResponse StorageService::handle(const HttpRequest& request, const std::string& rest, const Caller& caller) {
  // rest: object/{bucket}/{name}, object/authenticated/{bucket}/{name},
  // object/list/{bucket}, object/{bucket} (bulk delete)
  if (rest.rfind("object/", 0) != 0) throw ApiError(404, "not_found", "Not found");
  std::string tail = rest.substr(7);
  // Only POST lists; any other method on "list/x" falls through and "list" is checked as a bucket
  // name, which gives 404.
  if (tail.rfind("list/", 0) == 0 && request.method == "POST") return list(request, tail.substr(5), caller);
  // The "authenticated/" prefix is stripped, so both URL forms are handled the same way.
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
    // A single delete reuses the bulk path with a one-name list. An empty result array means that
    // no row was deleted, which becomes a 404.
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
  // This bucket is served to anyone from our own address, so it keeps
  // pictures only, typed by their bytes whatever the upload declared.
  if (bucket == kProductImagesBucket) contentType = requireImage(bytes);
  // PUT always overwrites; POST overwrites only with x-upsert: true. Otherwise a second upload
  // under the same bucket and name meets the (bucket_id, name) conflict in the database.
  bool upsert = request.header("x-upsert") == "true" || request.method == "PUT";
  std::string sql =
      "insert into storage.objects (bucket_id, name, content_type, content) values ($1, $2, $3, $4)";
  if (upsert)
    sql += " on conflict (bucket_id, name) do update set content = excluded.content, "
           "content_type = excluded.content_type, updated_at = now()";
  auto lease = pool_.acquire();
  asCaller(*lease, caller.role, claims(caller), [&](PgConnection& c) {
    // The bytes travel as a separate binary parameter next to the three text parameters.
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
  // Each pair of hex digits becomes one byte, e.g. "0aff" gives 0x0a then 0xff.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return servedObject(r.text(0, 0), std::move(bytes));
}

HttpResponse StorageService::download(const std::string& bucket, const std::string& name, const Caller& caller) {
  requireSignedIn(caller);
  auto lease = pool_.acquire();
  return asCaller(*lease, caller.role, claims(caller),
                  [&](PgConnection& c) { return readObject(c, bucket, name); });
}

// Every name is checked before any delete runs, so one bad name rejects the whole batch. The
// answer is the JSON array of deleted rows, '[]' when none matched, and names that did not exist
// simply do not appear in it.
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
  std::string prefix = listText(body, "prefix");
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  long long limit = listNumber(body, "limit", 100, 1, 1000);
  // limit defaults to 100 within 1..1000; offset defaults to 0 and is capped at INT_MAX, so both
  // fit the ::int casts in the query.
  long long offset = listNumber(body, "offset", 0, 0, std::numeric_limits<int>::max());
  bool descending = sortsDescending(body);
  std::string search = listText(body, "search");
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
    // Objects "t/a.png" and "t/x/b.png" under prefix "t" list as a file "a.png" and a folder "x"
    // with a null id. With an empty search, position finds a match at 1 in every entry, so nothing
    // is filtered out; the limit and offset apply to entries, not to objects.
    auto r = c.exec(sql, {bucket, prefix.empty() ? "" : prefix + "/", search, std::to_string(limit),
                          std::to_string(offset)});
    return HttpResponse{200, "application/json", r.text(0, 0), {}};
  });
}

}  // namespace kaveno::cloud
