// The storage's multipart/form-data reader. The first line of the input is the
// Content-Type header, the rest the body. A malformed body ends in ApiError;
// an accepted one gives parts whose bytes lie inside the body and whose
// headers hold no line break or other control character (what is stored and
// later sent back as a header).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cloud/storage_service.h"

namespace {

bool controlFree(const std::string& value) {
  for (const unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string header = input.substr(0, newline);
  const std::string body = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  try {
    for (const auto& part : kaveno::cloud::multipartParts(header, body)) {
      const char* begin = part.bytes.data();
      if (!part.bytes.empty() && (begin < body.data() || begin + part.bytes.size() > body.data() + body.size())) std::abort();
      if (!controlFree(part.name) || !controlFree(part.contentType) || !controlFree(part.fileName.value_or(""))) std::abort();
    }
    kaveno::cloud::HttpRequest request;
    request.headers["content-type"] = header;
    request.body = body;
    std::string contentType;
    kaveno::cloud::uploadedBytes(request, contentType);
    kaveno::cloud::checkStoredHeaderValue(contentType);  // what is stored is fit for a header
  } catch (const kaveno::cloud::ApiError&) {
  }
  return 0;
}
