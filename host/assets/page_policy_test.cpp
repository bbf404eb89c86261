/*
 * Checks applyPagePolicy from outside: where the meta element and extra head text land for
 * different page shapes, that only script and style nonce attributes are rewritten, and that one
 * nonce is shared by all placeholders and both directives.
 */
#include "host/assets/page_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/assets/content_policy.h"

namespace kaveno::host {
namespace {

// The expected output is `before`, then the meta element, then the extra head text, then the rest
// of the page.
struct PlacementCase {
  std::string_view html;
  std::string_view before;  // the page up to where the policy must go
};

TEST(AssetPagePolicy, PolicyGoesFirstInHeadOrAsCloseAsThePageAllows) {
  const std::vector<PlacementCase> cases = {
      {"<!doctype html><html><head><title>x</title></head></html>", "<!doctype html><html><head>"},
      {"<html><HEAD data-x=\"a>b\"><title>x</title></HEAD></html>", "<html><HEAD data-x=\"a>b\">"},
      {"<!-- <head> --><html><head></head></html>", "<!-- <head> --><html><head>"},
      {"<!DOCTYPE html>\n<html lang=ar><body></body></html>", "<!DOCTYPE html>\n<html lang=ar>"},
      {"\n<!doctype html><p>x</p>", "\n<!doctype html>"},
      {"<p>x</p>", ""},
  };
  for (const PlacementCase& c : cases) {
    // No hashes and no placeholders, so the policy is expected to equal the compiled one
    // unchanged.
    const std::optional<PolicedPage> page = applyPagePolicy(c.html, {}, {}, "<x-extra>");
    ASSERT_TRUE(page.has_value());
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + page->policy + "\">";
    EXPECT_EQ(page->html, std::string(c.before) + meta + "<x-extra>" + std::string(c.html.substr(c.before.size())))
        << c.html;
    EXPECT_EQ(page->policy, std::string(compiledPolicy())) << c.html;
  }
}

TEST(AssetPagePolicy, OnlyScriptAndStyleNonceAttributesAreReplaced) {
  const std::string_view html =
      "<head></head><div nonce=\"__KAVENO_NONCE__\"></div>"
      "<script>const marker = '__KAVENO_NONCE__';</script>";
  // Neither the div nor the script text qualifies for a nonce, so the policy is expected
  // unchanged.
  const std::optional<PolicedPage> page = applyPagePolicy(html, {}, {}, "");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->policy, std::string(compiledPolicy()));
  EXPECT_NE(page->html.find("<div nonce=\"__KAVENO_NONCE__\">"), std::string::npos);
  // The marker inside script text survives with its quotes, since only attribute values are
  // edited.
  EXPECT_NE(page->html.find("'__KAVENO_NONCE__'"), std::string::npos);
}

TEST(AssetPagePolicy, OneNonceServesEveryPlaceholderOfAResponse) {
  const std::string_view html =
      "<head><style nonce=\"__KAVENO_NONCE__\">a{}</style><STYLE NONCE='__KAVENO_NONCE__'>b{}</STYLE></head>"
      "<script nonce=__KAVENO_NONCE__>c()</script>";
  const std::optional<PolicedPage> page = applyPagePolicy(html, {}, {}, "");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->html.find("__KAVENO_NONCE__"), std::string::npos);
  const std::size_t at = page->policy.find("'nonce-");
  ASSERT_NE(at, std::string::npos);
  // Cuts the quoted "'nonce-…'" source out of the policy, then drops the seven characters of
  // "'nonce-" and the closing quote to get the bare nonce.
  const std::string source = page->policy.substr(at, page->policy.find('\'', at + 1) + 1 - at);
  const std::string nonce = source.substr(7, source.size() - 8);
  EXPECT_NE(page->policy.find("script-src 'self' " + source), std::string::npos) << page->policy;
  EXPECT_NE(page->policy.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  // The nonce is expected at the very end of style-src, right before font-src.
  EXPECT_NE(page->policy.find(" " + source + "; font-src"), std::string::npos) << page->policy;
  std::size_t uses = 0;
  for (std::size_t p = page->html.find(nonce); p != std::string::npos; p = page->html.find(nonce, p + 1)) ++uses;
  // Three elements, then script-src and style-src inside the meta element.
  EXPECT_EQ(uses, 5u) << page->html;
}

}  // namespace
}  // namespace kaveno::host
