#pragma once
// Puts the content security policy on one HTML page of the interface.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kaveno::host {

// Pages mark the script and style elements that need a per-response nonce
// with nonce="__KAVENO_NONCE__"; the server replaces it on every response.
inline constexpr std::string_view kNoncePlaceholder = "__KAVENO_NONCE__";

struct PolicedPage {
  std::string html;    // the page with its policy meta element and nonces
  std::string policy;  // the same policy, for the response header
};

// Starts from the compiled policy, allows the page's inline scripts and every
// script file by hash, replaces nonce placeholders with one fresh nonce and
// allows it in script-src or style-src by element, then inserts the policy as
// the first child of <head>, followed by extraHead. Empty only when a nonce
// was needed and no random bytes were available.
std::optional<PolicedPage> applyPagePolicy(std::string_view html, std::span<const std::string_view> inlineHashes,
                                           std::span<const std::string_view> scriptHashes,
                                           std::string_view extraHead);

}  // namespace kaveno::host
