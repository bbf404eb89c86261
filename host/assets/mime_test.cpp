/*
 * Drives mimeType through each branch in order: known extensions in any case, the extension
 * winning over content, content signatures for unlisted files, the JSON shape test, and the
 * octet-stream fallback.
 */
#include "host/assets/mime.h"

#include <gtest/gtest.h>

#include <string>

namespace kaveno::host {
namespace {

// One expectation: a path key, the body bytes, and the type mimeType must return.
struct MimeCase {
  std::string_view key;
  std::string_view body;
  std::string_view type;
};

// A .png key with non-image text still ends at octet-stream, since png is not in the extension
// table.
TEST(AssetMime, ByExtensionThenContentThenOctetStream) {
  using namespace std::string_view_literals;
  // The sv literals keep the bytes after an embedded NUL, which converting a plain string literal
  // to std::string_view would cut off at the first NUL.
  const MimeCase cases[] = {
      {"/assets/index.css", "body{}", "text/css"},
      {"/export.csv", "a,b", "text/csv"},
      {"/index.html", "<!doctype html>", "text/html"},
      {"/favicon.ico", "", "image/vnd.microsoft.icon"},
      {"/assets/index-4f2a.js", "export {}", "text/javascript"},
      {"/ASSETS/INDEX.JS", "export {}", "text/javascript"},
      {"/locales/ar.json", "{}", "application/json"},
      {"/schema.jsonld", "{}", "application/ld+json"},
      {"/intro.mp4", "", "video/mp4"},
      {"/terms.rtf", "{\\rtf1}", "application/rtf"},
      {"/brand-mark.svg", "<svg/>", "image/svg+xml"},
      {"/robots.txt", "User-agent: *", "text/plain"},
      // The extension wins over the content.
      {"/notes.txt", "\x89PNG\r\n\x1a\n"sv, "text/plain"},
      {"/manifest.webmanifest", "{\"name\":\"x\"}", "application/manifest+json"},
      {"/icon-512.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, "image/png"},
      {"/fonts/plex-arabic-400.woff2", "wOF2\0\1\0\0"sv, "font/woff2"},
      {"/fonts/plex-arabic-400.woff", "wOFF\0\1\0\0"sv, "font/woff"},
      {"/photo.jpg", "\xff\xd8\xff\xe0"sv, "image/jpeg"},
      {"/spinner.gif", "GIF89a\1\0"sv, "image/gif"},
      {"/photo.webp", "RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp"},
      {"/favicon", "\0\0\1\0\1\0"sv, "image/vnd.microsoft.icon"},
      {"/build-info", "  {\"version\": \"0.1.25\"}\n", "application/json"},
      {"/list", "[1, 2]", "application/json"},
      {"/png-name-only.png", "not an image", "application/octet-stream"},
      {"/archive.bin", "\x4b\x56\x4e\0\1"sv, "application/octet-stream"},
      {"/half-json", "{ not closed", "application/octet-stream"},
      {"/empty", "", "application/octet-stream"},
      {"/assets.v2/file", "RIFF", "application/octet-stream"},
  };
  // The key is streamed into the failure message so a mismatch names its case.
  for (const MimeCase& c : cases) EXPECT_EQ(mimeType(c.key, c.body), c.type) << c.key;
}

}  // namespace
}  // namespace kaveno::host
