/*
 * Produces the content security policy. buildPolicy joins a fixed list of directives with origins
 * from policy_settings, and compiledPolicy caches the result on first use. addPolicySources
 * splices extra sources into one named directive of a caller's copy. freshNonce draws 16 random
 * bytes for a per-response nonce.
 */
#include "host/assets/content_policy.h"

#include <openssl/rand.h>

#include <vector>

#include "host/assets/content_policy_settings.h"
#include "host/assets/script_hash.h"

namespace kaveno::host {
namespace {

struct Directive {
  std::string_view name;
  std::vector<std::string_view> sources;
};

std::string buildPolicy() {
  using namespace policy_settings;
  const std::vector<Directive> directives = {
      {"default-src", {"'self'"}},
      {"connect-src", {"'self'", "ipc:", kIpcOrigin, kCloudOrigins, kWorkerOrigin, kRatesOrigin, kGeocoderOrigin,
                       kMapsApiOrigin, kMapsOrigin}},
      {"img-src", {"'self'", "data:", "blob:", "https:"}},
      {"style-src", {"'self'", "'unsafe-inline'", kFontCssOrigin, kCdnOrigin}},
      {"font-src", {"'self'", kFontFileOrigin, "data:"}},
      {"script-src", {"'self'"}},
      {"frame-src", {"'self'", kMapsSiteOrigin, kMapsOrigin}},
      {"media-src", {"'self'", "blob:", "https:"}},
  };
  std::string policy;
  for (const Directive& directive : directives) {
    // Directives are separated by "; ", with nothing before the first.
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    // A setting left empty at configure time drops that origin, not the directive.
    for (std::string_view source : directive.sources) {
      if (!source.empty()) (policy += ' ') += source;
    }
  }
  return policy;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view compiledPolicy() {
  // A function-local static is initialised once, thread-safely by language rule, so the returned
  // view stays valid.
  static const std::string kPolicy = buildPolicy();
  return kPolicy;
}

void addPolicySources(std::string& policy, std::string_view directive, std::span<const std::string_view> sources) {
  if (sources.empty()) return;
  std::string addition;
  // Each source gets a leading space, e.g. {"'sha256-a'", "'sha256-b'"} becomes " 'sha256-a'
  // 'sha256-b'".
  for (std::string_view source : sources) (addition += ' ') += source;

  std::size_t begin = 0;
  // Using <= also visits the last segment and an empty policy; after the last segment, begin
  // becomes size + 1 and the loop ends.
  while (begin <= policy.size()) {
    std::size_t end = policy.find(';', begin);
    if (end == std::string::npos) end = policy.size();
    std::size_t nameBegin = begin;
    while (nameBegin < end && isSpace(policy[nameBegin])) ++nameBegin;
    std::size_t nameEnd = nameBegin;
    while (nameEnd < end && !isSpace(policy[nameEnd])) ++nameEnd;
    // Only the whole first word is compared, so "script-src-elem" does not match "script-src".
    if (std::string_view(policy).substr(nameBegin, nameEnd - nameBegin) == directive) {
      std::size_t valueEnd = end;
      while (valueEnd > nameEnd && isSpace(policy[valueEnd - 1])) --valueEnd;
      policy.insert(valueEnd, addition);
      return;
    }
    begin = end + 1;
  }
  // No directive matched, so it is appended with its sources.
  if (!policy.empty()) policy += "; ";
  (policy += directive) += addition;
}

std::string freshNonce() {
  unsigned char bytes[16];
  // An empty result signals failure to callers.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  return encodeBase64(bytes);
}

}  // namespace kaveno::host
