/*
 * Checks the scanner through inlineScripts and scanStartTags: which script bodies count as inline,
 * what their exact text is, and where attribute names, values and offsets land in the page.
 */
#include "host/assets/html_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/assets/script_hash.h"

namespace kaveno::host {
namespace {

struct InlineCase {
  std::string_view html;
  std::vector<std::string_view> scripts;
};

TEST(AssetHtmlScan, FindsTheExactTextOfInlineScriptsOnly) {
  // Each case pairs a page with the inline script texts expected, in order. A src attribute in any
  // case, or with no value, excludes a script. A quoted '>' or quote character stays inside its
  // value. Comments and style text hide tags. A close needs a delimiter after the name. An
  // unclosed script runs to the end of the page.
  const std::vector<InlineCase> cases = {
      {"<script>a()</script>", {"a()"}},
      {"<SCRIPT>a()</SCRIPT >", {"a()"}},
      {"<script>\n  a();\n</script>", {"\n  a();\n"}},
      {"<script src=\"/x.js\"></script><script>b()</script>", {"b()"}},
      {"<script SRC=/x.js></script>", {}},
      {"<script src></script>", {}},
      {"<script data-src=\"/x.js\">c()</script>", {"c()"}},
      {"<script type=\"module\">d()</script>", {"d()"}},
      {"<script title=\"a>b\">e()</script>", {"e()"}},
      {"<script title='it\"s'>e()</script>", {"e()"}},
      {"<!-- <script>hidden()</script> --><script>f()</script>", {"f()"}},
      {"<script>x = '<script>' + '</scr' + 'ipt>';</script>", {"x = '<script>' + '</scr' + 'ipt>';"}},
      {"<script>g()</scripts></script>", {"g()</scripts>"}},
      {"<style>p { content: '<script>no()</script>' }</style><script>h()</script>", {"h()"}},
      {"<p>a < b</p><script>i()</script>", {"i()"}},
      {"<script></script>", {""}},
      {"<script>unterminated()", {"unterminated()"}},
      {"<scripts>j()</scripts>", {}},
  };
  for (const InlineCase& c : cases) {
    const std::vector<std::string_view> found = inlineScripts(c.html);
    EXPECT_EQ(found, c.scripts) << c.html;
  }
}

TEST(AssetHtmlScan, ReadsAttributeValuesWhereTheyStand) {
  // The doctype is skipped as a declaration, so the Style element is the only tag found.
  const std::string_view html = "<!doctype html><Style media=print nonce='abc' hidden>x</Style>";
  const std::vector<HtmlStartTag> tags = scanStartTags(html);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].name, "Style");
  EXPECT_EQ(tags[0].rawText, "x");
  EXPECT_EQ(html.substr(tags[0].begin, tags[0].end - tags[0].begin), "<Style media=print nonce='abc' hidden>");
  const HtmlAttribute* media = tags[0].attribute("MEDIA");
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->value, "print");
  const HtmlAttribute* nonce = tags[0].attribute("nonce");
  ASSERT_NE(nonce, nullptr);
  // valueOffset is checked against the page itself, which is how nonce placeholders get replaced
  // in place.
  EXPECT_EQ(html.substr(nonce->valueOffset, 3), "abc");
  ASSERT_NE(tags[0].attribute("hidden"), nullptr);
  EXPECT_EQ(tags[0].attribute("hidden")->value, "");
  // A prefix of an attribute name does not match.
  EXPECT_EQ(tags[0].attribute("nonc"), nullptr);
}

}  // namespace
}  // namespace kaveno::host
