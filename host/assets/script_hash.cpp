/*
 * Computes content security policy hash sources for scripts with OpenSSL SHA-256 and Base64, and
 * extracts the inline script texts those hashes are taken over.
 */
#include "host/assets/script_hash.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "host/assets/html_scan.h"

namespace kaveno::host {

std::string encodeBase64(std::span<const unsigned char> bytes) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string scriptHashSource(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return "'sha256-" + encodeBase64({digest, length}) + "'";
}

std::vector<std::string_view> inlineScripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  for (const HtmlStartTag& tag : scanStartTags(html)) {
    // Any src attribute excludes the element, even one with no value as in <script src>.
    if (equalsIgnoringCase(tag.name, "script") && tag.attribute("src") == nullptr) scripts.push_back(tag.rawText);
  }
  return scripts;
}

}  // namespace kaveno::host
