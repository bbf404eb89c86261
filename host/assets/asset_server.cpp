#include "host/assets/asset_server.h"

#include <brotli/decode.h>

#include <cstdlib>
#include <iostream>
#include <optional>

#include "host/assets/mime.h"
#include "host/assets/page_policy.h"

namespace kaveno::host {
namespace {

constexpr std::string_view kStartPage = "/index.html";

// Fallbacks are routine (every route of the interface takes one), so they are
// only worth printing while debugging.
void logDebug(const std::string& message) {
  if (std::getenv("KAVENO_DEBUG") == nullptr) return;
  std::cerr << "[Assets] " + message + "\n" << std::flush;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Web views hand over the path as it stood in the URL: still carrying a query
// or fragment when the caller did not split them off, and percent-encoded.
std::string tablePath(std::string_view requestPath) {
  requestPath = requestPath.substr(0, requestPath.find_first_of("?#"));
  std::string path;
  path.reserve(requestPath.size() + 1);
  if (!requestPath.starts_with('/')) path += '/';
  for (std::size_t i = 0; i < requestPath.size(); ++i) {
    if (requestPath[i] == '%' && i + 2 < requestPath.size() && hexValue(requestPath[i + 1]) >= 0 &&
        hexValue(requestPath[i + 2]) >= 0) {
      path += static_cast<char>(hexValue(requestPath[i + 1]) * 16 + hexValue(requestPath[i + 2]));
      i += 2;
    } else {
      path += requestPath[i];
    }
  }
  return path == "/" ? std::string(kStartPage) : path;
}

// Every route of the interface (/pos, /customers/12) ends on the start page,
// so the host never answers "not found" while the table has one.
const Asset* resolve(const AssetTable& table, const std::string& path) {
  if (const Asset* asset = table.find(path)) return asset;
  // "/help/" looks for "/help/index.html", not "/help//index.html".
  const std::string candidates[] = {
      path + ".html",
      path.ends_with('/') ? path + "index.html" : path + "/index.html",
      std::string(kStartPage),
  };
  for (const std::string& candidate : candidates) {
    if (candidate == path) continue;
    logDebug(path + " not found; fallback to " + candidate);
    if (const Asset* asset = table.find(candidate)) return asset;
  }
  return nullptr;
}

std::optional<std::string> decode(const Asset& asset) {
  std::string body(asset.size, '\0');
  std::size_t decoded = body.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(asset.body.size(), asset.body.data(), &decoded,
                                                             reinterpret_cast<std::uint8_t*>(body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
  return body;
}

AssetResponse failure(int status, std::string_view reason) {
  return {status, "text/plain", std::string(reason), {}};
}

}  // namespace

AssetResponse serveAsset(const AssetTable& table, std::string_view requestPath, const ServeOptions& options) {
  const std::string path = tablePath(requestPath);
  const Asset* asset = resolve(table, path);
  if (asset == nullptr) return failure(404, "Not Found");

  std::optional<std::string> body = decode(*asset);
  if (!body) {
    // The table is the generator's own output, so only a damaged build gets here.
    std::cerr << "[Assets] cannot decode " << asset->key << "\n";
    return failure(500, "Internal Server Error");
  }

  AssetResponse response{200, std::string(mimeType(asset->key, *body)), std::move(*body), {}};
  if (response.mime != "text/html") return response;

  std::optional<PolicedPage> page =
      applyPagePolicy(response.body, table.inlineScriptHashes(asset->key), table.scriptHashes, options.extraHead);
  if (!page) {
    std::cerr << "[Assets] no random bytes for the nonce of " << asset->key << "\n";
    return failure(500, "Internal Server Error");
  }
  response.body = std::move(page->html);
  response.csp = std::move(page->policy);
  return response;
}

}  // namespace kaveno::host
