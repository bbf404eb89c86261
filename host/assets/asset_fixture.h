#pragma once
// Helpers for the asset tests: the fixture folder behind testAssets() and an
// independent SHA-256 source computation to check the generator against.

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace kaveno::host::fixture {

inline const std::filesystem::path kRoot = KAVENO_ASSET_TESTDATA;

inline std::string readFixture(std::string_view key) {
  std::ifstream in(kRoot / std::filesystem::path(key.substr(1)), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every fixture file as a table key ("/" + relative path), sorted.
inline std::vector<std::string> fixtureKeys() {
  std::vector<std::string> keys;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kRoot)) {
    if (entry.is_regular_file()) keys.push_back("/" + entry.path().lexically_relative(kRoot).generic_string());
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

inline std::string sha256Source(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(written)) + "'";
}

// The text between an opening tag (matched exactly) and the next </script> or </style>.
inline std::string_view elementText(std::string_view page, std::string_view openingTag, std::string_view closingTag) {
  const std::size_t begin = page.find(openingTag);
  if (begin == std::string_view::npos) return {};
  const std::size_t textBegin = begin + openingTag.size();
  return page.substr(textBegin, page.find(closingTag, textBegin) - textBegin);
}

// One directive of a policy, name and sources, as written.
inline std::string directiveOf(std::string_view policy, std::string_view name) {
  std::size_t begin = 0;
  while (begin < policy.size()) {
    std::size_t end = policy.find("; ", begin);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view directive = policy.substr(begin, end - begin);
    if (directive.substr(0, directive.find(' ')) == name) return std::string(directive);
    begin = end + 2;
  }
  return {};
}

}  // namespace kaveno::host::fixture
