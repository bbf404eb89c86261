/*
 * Tests serveAsset against the fixture table from testAssets() and against small tables built in
 * the test. The helpers undo what the server adds to an HTML page: the policy meta element, the
 * extraHead markup and the nonces. This lets a served page be compared byte for byte with its
 * fixture file. Other tests check the fallback chain, the path forms that are accepted, MIME
 * types, debug logging and the 404 case.
 */
#include "host/assets/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/assets/asset_fixture.h"
#include "host/assets/perfect_hash_builder.h"
#include "host/assets/test_assets.h"

namespace kaveno::host {
namespace {

using fixture::directiveOf;
using fixture::readFixture;
using fixture::sha256Source;

constexpr std::string_view kMetaOpen = "<meta http-equiv=\"Content-Security-Policy\" content=\"";

// Tests compare pages by title, because served bodies also carry a policy or nonce that the
// fixture file does not have.
std::string_view titleOf(std::string_view page) {
  return fixture::elementText(page, "<title>", "</title>");
}

// The policy meta element as the server writes it (the policy holds no
// character that needs escaping).
std::string metaFor(std::string_view policy) { return std::string(kMetaOpen) + std::string(policy) + "\">"; }

// Undoes what the server adds to a page: its meta element and extraHead after
// <head>, and the nonce in place of each placeholder.
std::string withoutPolicy(std::string body, std::string_view csp, std::string_view extraHead,
                          std::string_view nonce) {
  // The meta element and extraHead are searched for as one run, because the server writes them
  // next to each other.
  const std::string inserted = metaFor(csp) + std::string(extraHead);
  const std::size_t at = body.find(inserted);
  if (at != std::string::npos) body.erase(at, inserted.size());
  if (!nonce.empty()) {
    const std::string attribute = "nonce=\"" + std::string(nonce) + "\"";
    // The loop replaces every match and searches again from the start, so pages with several nonce
    // attributes are restored. For example, nonce="abc" turns back into the placeholder.
    for (std::size_t p; (p = body.find(attribute)) != std::string::npos;) {
      body.replace(p, attribute.size(), "nonce=\"__KAVENO_NONCE__\"");
    }
  }
  return body;
}

// Returns the first nonce attribute's value, or an empty string if the page has none.
std::string nonceIn(std::string_view body) {
  const std::string_view text = fixture::elementText(body, "nonce=\"", "\"");
  return std::string(text);
}

// "" and "/" map to /index.html, "index.html" gets a leading slash, and ?query or #fragment is cut
// off. The routes have no file of their own, so they reach the start page as the last fallback.
TEST(AssetServer, InterfaceRoutesAndUnknownPathsGiveTheStartPage) {
  const AssetResponse start = serveAsset(testAssets(), "/index.html");
  ASSERT_EQ(start.status, 200);
  ASSERT_FALSE(start.csp.empty());
  for (const std::string_view path :
       {"/pos", "/customers/12", "/customers/12/", "/assets/missing-123.js", "/settings?m=pos#top", "", "/",
        "index.html", "/?m=sales"}) {
    const AssetResponse response = serveAsset(testAssets(), path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.mime, "text/html") << path;
    EXPECT_EQ(response.csp, start.csp) << path;
    EXPECT_EQ(response.body, start.body) << path;
    EXPECT_NE(response.body.find(metaFor(response.csp)), std::string::npos) << path;
  }
  // Once the meta element is removed, nothing else differs, so the server changes the start page
  // in no other way.
  EXPECT_EQ(withoutPolicy(start.body, start.csp, "", ""), readFixture("/index.html"));
}

// The order is exact key, then key + ".html", then the folder index, then the start page.
// "/reports" matches neither of the first two and ends on /index.html.
TEST(AssetServer, TriesPageNameThenFolderIndexBeforeTheStartPage) {
  struct Case {
    std::string_view path;
    std::string_view page;
  };
  for (const Case& c : {Case{"/oauth-callback", "/oauth-callback.html"}, Case{"/help", "/help/index.html"},
                        Case{"/help/", "/help/index.html"}, Case{"/reports/print", "/reports/print.html"},
                        Case{"/reports/print.html?copies=2", "/reports/print.html"},
                        Case{"/reports", "/index.html"}}) {
    const AssetResponse response = serveAsset(testAssets(), c.path);
    EXPECT_EQ(response.status, 200) << c.path;
    EXPECT_EQ(titleOf(response.body), titleOf(readFixture(c.page))) << c.path;
  }
}

TEST(AssetServer, LogsEachFallbackOnlyWhenDebugging) {
  ::unsetenv("KAVENO_DEBUG");
  testing::internal::CaptureStderr();
  serveAsset(testAssets(), "/customers/12");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ::setenv("KAVENO_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  serveAsset(testAssets(), "/customers/12");
  const std::string log = testing::internal::GetCapturedStderr();
  ::unsetenv("KAVENO_DEBUG");
  // "/customers/12" misses every candidate except the last, so each of the three fallbacks must
  // appear in the log.
  for (const std::string_view candidate : {"/customers/12.html", "/customers/12/index.html", "/index.html"}) {
    EXPECT_NE(log.find("/customers/12 not found; fallback to " + std::string(candidate)), std::string::npos)
        << log;
  }
}

TEST(AssetServer, StartPagePolicyAllowsItsInlineScriptAndEveryScriptFile) {
  const AssetResponse response = serveAsset(testAssets(), "/index.html");
  const std::string scriptSrc = directiveOf(response.csp, "script-src");
  ASSERT_TRUE(scriptSrc.starts_with("script-src 'self' ")) << scriptSrc;

  const std::string page = readFixture("/index.html");
  // The policy must hold the hash of the start page's inline script and of every .js file in the
  // fixture folder.
  std::vector<std::string> required = {sha256Source(fixture::elementText(page, "<script>", "</script>"))};
  for (const std::string& key : fixture::fixtureKeys()) {
    if (key.ends_with(".js")) required.push_back(sha256Source(readFixture(key)));
  }
  for (const std::string& source : required) {
    EXPECT_NE(scriptSrc.find(" " + source), std::string::npos) << source;
  }
  // Nothing else of the compiled policy changes.
  EXPECT_EQ(directiveOf(response.csp, "style-src"), directiveOf(serveAsset(testAssets(), "/help").csp, "style-src"));
  EXPECT_EQ(response.csp.find("'nonce-"), std::string::npos);
}

TEST(AssetServer, PolicyIsTheFirstChildOfHeadFollowedByExtraHead) {
  const ServeOptions options{.extraHead = "<meta name=\"kaveno-token\" content=\"t0k3n\">"};
  const AssetResponse response = serveAsset(testAssets(), "/pos", options);
  const std::string page = readFixture("/index.html");
  const std::size_t headEnd = page.find("<head>") + std::string_view("<head>").size();
  // The exact body proves that the meta element is inserted right after <head>, followed by
  // extraHead, with nothing else changed.
  EXPECT_EQ(response.body, page.substr(0, headEnd) + metaFor(response.csp) + options.extraHead + page.substr(headEnd));
}

TEST(AssetServer, FilesOtherThanPagesAreServedAsTheyAre) {
  for (const std::string_view key :
       {"/assets/index.js", "/assets/vendor.js", "/assets/index.css", "/icon.png", "/data.bin", "/manifest.webmanifest"}) {
    const AssetResponse response = serveAsset(testAssets(), key);
    EXPECT_EQ(response.status, 200) << key;
    EXPECT_EQ(response.body, readFixture(key)) << key;
    EXPECT_TRUE(response.csp.empty()) << key;
  }
}

// The cases cover a missing leading slash, a query, a fragment, a percent-escaped letter and an
// escaped "/" (%2F), which is decoded into a path separator.
TEST(AssetServer, AcceptsTheFormsAPathArrivesIn) {
  for (const std::string_view path :
       {"/assets/index.js", "assets/index.js", "/assets/index.js?v=3", "/assets/index.js#top", "/assets/%69ndex.js",
        "/assets%2Findex.js"}) {
    const AssetResponse response = serveAsset(testAssets(), path);
    EXPECT_EQ(response.mime, "text/javascript") << path;
    EXPECT_EQ(response.body, readFixture("/assets/index.js")) << path;
  }
}

TEST(AssetServer, ServedFilesCarryTheirMimeType) {
  struct Case {
    std::string_view key;
    std::string_view mime;
  };
  for (const Case& c : {Case{"/index.html", "text/html"}, Case{"/assets/index.js", "text/javascript"},
                        Case{"/assets/index.css", "text/css"}, Case{"/logo.svg", "image/svg+xml"},
                        Case{"/icon.png", "image/png"}, Case{"/manifest.webmanifest", "application/manifest+json"},
                        Case{"/build-info", "application/json"}, Case{"/data.bin", "application/octet-stream"}}) {
    EXPECT_EQ(serveAsset(testAssets(), c.key).mime, c.mime) << c.key;
  }
}

// Each page puts its placeholder in a different element, so the nonce must appear only in that
// element's directive. Two serves of the same page must get different nonces.
TEST(AssetServer, NoncePlaceholdersGetAFreshNonceInTheRightDirective) {
  struct Case {
    std::string_view page;
    std::string_view nonceDirective;
    std::string_view otherDirective;
  };
  for (const Case& c : {Case{"/oauth-callback.html", "style-src", "script-src"},
                        Case{"/reports/print.html", "script-src", "style-src"}}) {
    std::vector<std::string> nonces;
    for (int i = 0; i < 2; ++i) {
      const AssetResponse response = serveAsset(testAssets(), c.page);
      EXPECT_EQ(response.body.find("__KAVENO_NONCE__"), std::string::npos) << c.page;
      const std::string nonce = nonceIn(response.body);
      ASSERT_GE(nonce.size(), 22u) << c.page;
      EXPECT_NE(directiveOf(response.csp, c.nonceDirective).find(" 'nonce-" + nonce + "'"), std::string::npos)
          << response.csp;
      EXPECT_EQ(directiveOf(response.csp, c.otherDirective).find("'nonce-"), std::string::npos) << response.csp;
      EXPECT_NE(response.body.find(metaFor(response.csp)), std::string::npos) << c.page;
      EXPECT_EQ(withoutPolicy(response.body, response.csp, "", nonce), readFixture(c.page)) << c.page;
      nonces.push_back(nonce);
    }
    EXPECT_NE(nonces[0], nonces[1]) << c.page;
  }
}

// A table made in the test: keys and Brotli bodies in perfect-hash order.
struct OwnedTable {
  std::vector<std::string> keys;
  std::vector<std::string> bodies;
  std::vector<Asset> assets;
  PerfectHash hash;
  AssetTable table;
};

std::unique_ptr<OwnedTable> tableOf(const std::vector<std::pair<std::string, std::string>>& files) {
  auto owned = std::make_unique<OwnedTable>();
  for (const auto& [key, text] : files) {
    // The buffer starts at Brotli's worst-case output size and is cut down to the real compressed
    // size afterwards.
    std::string body(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
    std::size_t size = body.size();
    BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                          &size, reinterpret_cast<std::uint8_t*>(body.data()));
    body.resize(size);
    owned->keys.push_back(key);
    owned->bodies.push_back(std::move(body));
  }
  const std::vector<std::string_view> keys(owned->keys.begin(), owned->keys.end());
  // The test assumes the builder succeeds for these few keys.
  owned->hash = *buildPerfectHash(keys);
  owned->assets.resize(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& body = owned->bodies[i];
    // Key i goes into the slot its perfect hash chose, so find's recomputed slot lands on it. The
    // third field is the uncompressed size, which decode checks after decompressing.
    owned->assets[owned->hash.slots[i]] = {owned->keys[i], {reinterpret_cast<const unsigned char*>(body.data()), body.size()},
                                           files[i].second.size()};
  }
  owned->table = {.assets = owned->assets, .displacements = owned->hash.displacements, .seed = owned->hash.seed};
  return owned;
}

TEST(AssetServer, AnswersNotFoundOnlyWhenThereIsNoStartPage) {
  const auto withoutStart = tableOf({{"/app.js", "export {};"}});
  EXPECT_EQ(serveAsset(withoutStart->table, "/app.js").status, 200);
  EXPECT_EQ(serveAsset(withoutStart->table, "/app.js").body, "export {};");
  // Without /index.html the fallback chain has no last resort, so unknown routes and "/" give 404,
  // while an exact key is still served.
  EXPECT_EQ(serveAsset(withoutStart->table, "/pos").status, 404);
  EXPECT_EQ(serveAsset(withoutStart->table, "/").status, 404);
  EXPECT_EQ(serveAsset(AssetTable{}, "/").status, 404);

  const auto withStart = tableOf({{"/app.js", "export {};"}, {"/index.html", "<html><head></head></html>"}});
  EXPECT_EQ(serveAsset(withStart->table, "/pos").status, 200);
  EXPECT_EQ(serveAsset(withStart->table, "/pos").mime, "text/html");
}

}  // namespace
}  // namespace kaveno::host
