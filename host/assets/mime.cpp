/*
 * Picks a MIME type for an interface file. It looks first at the extension of the last path
 * segment, then at a fixed signature at the start of the body. After that come a RIFF/WEBP check
 * and a rough JSON shape test, with application/octet-stream as the fallback.
 */
#include "host/assets/mime.h"

#include <array>
#include <utility>

#include "host/assets/html_scan.h"

namespace kaveno::host {
namespace {

// Looked up on the extension alone, without regard to case; an extension listed here decides the
// type even when the body says otherwise.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kByExtension{{
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
}};

// Signatures at offset 0, from the WHATWG sniffing table and the font formats.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kBySignature{{
    {std::string_view("\x89PNG\r\n\x1a\n", 8), "image/png"},
    {"wOF2", "font/woff2"},
    {"wOFF", "font/woff"},
    {"\xff\xd8\xff", "image/jpeg"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
    {std::string_view("\x00\x01\x00\x00", 4), "font/ttf"},
    {"OTTO", "font/otf"},
}};

// Only the last path segment is searched for a dot, so "/assets.v2/file" yields an empty
// extension, which matches no table entry.
std::string_view extensionOf(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An object or array from end to end; good enough to tell a data file from
// text without parsing it.
bool looksLikeJson(std::string_view body) {
  std::size_t first = 0;
  std::size_t last = body.size();
  // A leading UTF-8 byte order mark is stepped over before trimming.
  if (body.starts_with("\xef\xbb\xbf")) first = 3;
  while (first < last && isJsonSpace(body[first])) ++first;
  while (last > first && isJsonSpace(body[last - 1])) --last;
  // Fewer than two characters cannot hold both brackets, e.g. a lone "{".
  if (last - first < 2) return false;
  return (body[first] == '{' && body[last - 1] == '}') || (body[first] == '[' && body[last - 1] == ']');
}

}  // namespace

std::string_view mimeType(std::string_view key, std::string_view body) {
  const std::string_view extension = extensionOf(key);
  for (const auto& [known, type] : kByExtension) {
    if (equalsIgnoringCase(extension, known)) return type;
  }
  if (equalsIgnoringCase(extension, "webmanifest")) return "application/manifest+json";
  for (const auto& [signature, type] : kBySignature) {
    if (body.starts_with(signature)) return type;
  }
  // WebP needs its own test because the four bytes between "RIFF" and "WEBP" vary from file to
  // file; a bare four-byte "RIFF" fails the length check.
  if (body.size() >= 12 && body.starts_with("RIFF") && body.substr(8, 4) == "WEBP") return "image/webp";
  if (looksLikeJson(body)) return "application/json";
  return "application/octet-stream";
}

}  // namespace kaveno::host
