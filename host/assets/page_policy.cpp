/*
 * Rewrites one HTML page so it carries its content security policy. It scans the start tags once
 * and records where script and style nonce placeholders sit. It then builds the policy from the
 * compiled one plus script hashes and an optional fresh nonce. Finally it splices a meta element
 * and the nonce into a copy of the page, applying all edits as offsets into the original text in
 * one left-to-right pass.
 */
#include "host/assets/page_policy.h"

#include <algorithm>
#include <vector>

#include "host/assets/content_policy.h"
#include "host/assets/html_scan.h"

namespace kaveno::host {
namespace {

// A splice at an offset of the original page: drop `removed` characters there and put `text` in
// their place. The text views strings owned by applyPagePolicy.
struct Edit {
  std::size_t offset;
  std::size_t removed;
  std::string_view text;
};

// Only '&' and '"' are escaped, which is enough for a value placed between double quotes.
std::string escapeAttribute(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

// A meta policy only governs what follows it, so it goes first inside <head>.
// Pages without a <head> tag get it right after <html>, or after the doctype
// (never before it: that would switch the page into quirks mode).
std::size_t policyInsertionPoint(std::string_view html, const std::vector<HtmlStartTag>& tags) {
  // Every tag is searched for head before any is searched for html, so a <head> later in the page
  // still wins over an earlier <html>; tags inside comments are never seen.
  for (std::string_view wanted : {"head", "html"}) {
    for (const HtmlStartTag& tag : tags) {
      if (equalsIgnoringCase(tag.name, wanted)) return tag.end;
    }
  }
  const std::size_t first = html.find_first_not_of(" \t\r\n\f");
  if (first != std::string_view::npos && html.size() - first >= 9 &&
      equalsIgnoringCase(html.substr(first, 9), "<!doctype")) {
    const std::size_t close = html.find('>', first);
    return close == std::string_view::npos ? html.size() : close + 1;
  }
  return 0;
}

}  // namespace

std::optional<PolicedPage> applyPagePolicy(std::string_view html, std::span<const std::string_view> inlineHashes,
                                           std::span<const std::string_view> scriptHashes,
                                           std::string_view extraHead) {
  const std::vector<HtmlStartTag> tags = scanStartTags(html);
  std::vector<std::size_t> placeholders;
  bool scriptNonce = false;
  bool styleNonce = false;
  for (const HtmlStartTag& tag : tags) {
    const bool isScript = equalsIgnoringCase(tag.name, "script");
    if (!isScript && !equalsIgnoringCase(tag.name, "style")) continue;
    const HtmlAttribute* nonce = tag.attribute("nonce");
    // Only an exact placeholder value on a script or style element counts; the same text anywhere
    // else is left alone.
    if (nonce == nullptr || nonce->value != kNoncePlaceholder) continue;
    placeholders.push_back(nonce->valueOffset);
    (isScript ? scriptNonce : styleNonce) = true;
  }

  std::string nonce;
  std::string nonceSource;
  if (!placeholders.empty()) {
    nonce = freshNonce();
    // An empty nonce makes the whole call return nothing rather than a page with placeholders left
    // in it.
    if (nonce.empty()) return std::nullopt;
    nonceSource = "'nonce-" + nonce + "'";
  }

  PolicedPage page{{}, std::string(compiledPolicy())};
  std::vector<std::string_view> scriptSources(inlineHashes.begin(), inlineHashes.end());
  scriptSources.insert(scriptSources.end(), scriptHashes.begin(), scriptHashes.end());
  if (scriptNonce) scriptSources.push_back(nonceSource);
  addPolicySources(page.policy, "script-src", scriptSources);
  if (styleNonce) {
    const std::string_view styleSources[] = {nonceSource};
    addPolicySources(page.policy, "style-src", styleSources);
  }

  const std::string head =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escapeAttribute(page.policy) + "\">" +
      std::string(extraHead);

  std::vector<Edit> edits;
  edits.push_back({policyInsertionPoint(html, tags), 0, head});
  for (std::size_t offset : placeholders) edits.push_back({offset, kNoncePlaceholder.size(), nonce});
  // The copy loop below needs ascending offsets. For "<head></head><script
  // nonce=\"__KAVENO_NONCE__\">" the meta edit sits at 6 and the placeholder at 28. The loop
  // copies 0–6, inserts the meta, copies 6–28, inserts the nonce, skips 16 characters to 44, then
  // copies the rest.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset < b.offset; });

  page.html.reserve(html.size() + head.size() + placeholders.size() * nonce.size());
  std::size_t copied = 0;
  for (const Edit& edit : edits) {
    page.html.append(html.substr(copied, edit.offset - copied));
    page.html.append(edit.text);
    copied = edit.offset + edit.removed;
  }
  page.html.append(html.substr(copied));
  return page;
}

}  // namespace kaveno::host
