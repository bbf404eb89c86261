/*
 * Checks the policy helpers. The compiled policy, split on "; ", must equal directive lines built
 * from the same settings in the same order. addPolicySources runs over a table of cases. Two fresh
 * nonces must differ, and each must decode as Base64 of the right length.
 */
#include "host/assets/content_policy.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "host/assets/content_policy_settings.h"

namespace kaveno::host {
namespace {

// Keeps empty pieces and always returns at least one part, e.g. "a; b" gives {"a", "b"} and ""
// gives {""}.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find(separator, begin)) != std::string_view::npos; begin = end + separator.size()) {
    parts.emplace_back(text.substr(begin, end - begin));
  }
  parts.emplace_back(text.substr(begin));
  return parts;
}

TEST(AssetContentPolicy, CompiledPolicyHasEachDirectiveInOrderWithItsSources) {
  using namespace policy_settings;
  // An empty setting would still add a space here, while buildPolicy drops it, so this comparison
  // holds only when every setting is non-empty.
  const auto line = [](std::initializer_list<std::string_view> words) {
    std::string out;
    for (std::string_view word : words) {
      if (!out.empty()) out += ' ';
      out += word;
    }
    return out;
  };
  const std::vector<std::string> expected = {
      line({"default-src", "'self'"}),
      line({"connect-src", "'self'", "ipc:", kIpcOrigin, kCloudOrigins, kWorkerOrigin, kRatesOrigin,
            kGeocoderOrigin, kMapsApiOrigin, kMapsOrigin}),
      line({"img-src", "'self'", "data:", "blob:", "https:"}),
      line({"style-src", "'self'", "'unsafe-inline'", kFontCssOrigin, kCdnOrigin}),
      line({"font-src", "'self'", kFontFileOrigin, "data:"}),
      line({"script-src", "'self'"}),
      line({"frame-src", "'self'", kMapsSiteOrigin, kMapsOrigin}),
      line({"media-src", "'self'", "blob:", "https:"}),
  };
  EXPECT_EQ(split(compiledPolicy(), "; "), expected);
}

struct AddCase {
  std::string_view policy;
  std::string_view directive;
  std::vector<std::string_view> sources;
  std::string_view expected;
};

TEST(AssetContentPolicy, AddsSourcesToTheNamedDirectiveOnly) {
  // Cases cover a middle directive, a last directive, a longer name sharing the prefix, a blank
  // before ';', a missing directive, an empty policy and no sources.
  const std::vector<AddCase> cases = {
      {"default-src 'self'; script-src 'self'; media-src blob:", "script-src", {"'sha256-a'", "'sha256-b'"},
       "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; media-src blob:"},
      {"default-src 'self'; script-src 'self'", "script-src", {"'nonce-n'"},
       "default-src 'self'; script-src 'self' 'nonce-n'"},
      {"script-src-elem 'none'; script-src 'self'", "script-src", {"'nonce-n'"},
       "script-src-elem 'none'; script-src 'self' 'nonce-n'"},
      {"style-src 'self' ; img-src data:", "style-src", {"'nonce-n'"}, "style-src 'self' 'nonce-n' ; img-src data:"},
      {"default-src 'self'", "style-src", {"'nonce-n'"}, "default-src 'self'; style-src 'nonce-n'"},
      {"", "script-src", {"'nonce-n'"}, "script-src 'nonce-n'"},
      {"default-src 'self'; script-src 'self'", "script-src", {}, "default-src 'self'; script-src 'self'"},
  };
  for (const AddCase& c : cases) {
    std::string policy(c.policy);
    addPolicySources(policy, c.directive, c.sources);
    EXPECT_EQ(policy, c.expected) << c.policy;
  }
}

TEST(AssetContentPolicy, NoncesAre128RandomBitsInBase64) {
  const std::string first = freshNonce();
  const std::string second = freshNonce();
  // Two draws matching would point to a fixed or failing source.
  EXPECT_NE(first, second);
  for (const std::string& nonce : {first, second}) {
    // 16 bytes are six 3-byte groups, the last one partial, giving 24 characters with "=="
    // padding.
    ASSERT_EQ(nonce.size(), 24u) << nonce;
    unsigned char decoded[18];
    // EVP_DecodeBlock keeps the two padding bytes of a 16-byte value as zeros.
    ASSERT_EQ(EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(nonce.data()), 24), 18) << nonce;
  }
}

}  // namespace
}  // namespace kaveno::host
