/*
 * Finds the start tags of an HTML page in one forward pass without building a tree. scanStartTags
 * stops at each '<' and skips comments, declarations, processing instructions and end tags up to
 * their '>'. Otherwise it reads a tag name and hands the rest to readAttributes, which returns the
 * offset past '>'. For script and style it then jumps to the matching end tag, so markup-like text
 * inside them is never taken for tags. Every name, value and raw text is a view into the caller's
 * page, so the page must outlive the returned tags.
 */
#include "host/assets/html_scan.h"

namespace kaveno::host {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares prefix with the text starting at `at`, ignoring ASCII case; false when fewer than
// prefix.size() characters remain.
bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && equalsIgnoringCase(text.substr(at, prefix.size()), prefix);
}

// Returns the offset just past the next terminator at or after `from`, or the end of input when
// there is none, so an unclosed comment swallows the rest of the page.
std::size_t skipPast(std::string_view html, std::size_t from, std::string_view terminator) {
  const std::size_t found = html.find(terminator, from);
  return found == std::string_view::npos ? html.size() : found + terminator.size();
}

// Offset of the "</name" that closes a raw-text element, or the end of input.
std::size_t findClosingTag(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
    const std::size_t after = at + 2 + name.size();
    // A match also needs a space, '/', '>' or the end of input right after the name: in
    // "g()</scripts></script>" the first "</scripts" is followed by 's' and is passed over.
    if (startsWithIgnoringCase(html, at + 2, name) &&
        (after == html.size() || isSpace(html[after]) || html[after] == '/' || html[after] == '>')) {
      return at;
    }
  }
  return html.size();
}

// Reads the attributes of a start tag from `at`; returns the offset past '>'.
std::size_t readAttributes(std::string_view html, std::size_t at, HtmlStartTag& tag) {
  const std::size_t n = html.size();
  while (at < n) {
    while (at < n && (isSpace(html[at]) || html[at] == '/')) ++at;
    if (at >= n) break;
    if (html[at] == '>') return at + 1;
    const std::size_t nameBegin = at;
    // The first character may be '=' (a parse error that still names an attribute).
    ++at;
    while (at < n && !isSpace(html[at]) && html[at] != '/' && html[at] != '>' && html[at] != '=') ++at;
    // A bare attribute keeps an empty value and a valueOffset just past its name.
    HtmlAttribute attribute{html.substr(nameBegin, at - nameBegin), {}, at};
    while (at < n && isSpace(html[at])) ++at;
    if (at < n && html[at] == '=') {
      ++at;
      while (at < n && isSpace(html[at])) ++at;
      if (at < n && (html[at] == '"' || html[at] == '\'')) {
        const char quote = html[at++];
        const std::size_t close = html.find(quote, at);
        // An unclosed quote takes the rest of the page as the value and ends the attribute scan at
        // the end of input.
        const std::size_t valueEnd = close == std::string_view::npos ? n : close;
        attribute.value = html.substr(at, valueEnd - at);
        attribute.valueOffset = at;
        at = valueEnd == n ? n : valueEnd + 1;
      } else {
        const std::size_t valueBegin = at;
        while (at < n && !isSpace(html[at]) && html[at] != '>') ++at;
        // Unquoted values stop only at a space or '>', so '/' belongs to them: src=/x.js reads as
        // "/x.js".
        attribute.value = html.substr(valueBegin, at - valueBegin);
        attribute.valueOffset = valueBegin;
      }
    }
    tag.attributes.push_back(attribute);
  }
  return n;
}

}  // namespace

// ASCII only: bytes outside A–Z are compared as they are, so multi-byte UTF-8 letters match only
// when identical.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Returns the first attribute whose name matches without regard to case, so a repeated attribute
// yields its first occurrence.
const HtmlAttribute* HtmlStartTag::attribute(std::string_view attributeName) const {
  for (const HtmlAttribute& a : attributes) {
    if (equalsIgnoringCase(a.name, attributeName)) return &a;
  }
  return nullptr;
}

std::vector<HtmlStartTag> scanStartTags(std::string_view html) {
  std::vector<HtmlStartTag> tags;
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    if (html.compare(at, 4, "<!--") == 0) {
      at = skipPast(html, at + 4, "-->");
      continue;
    }
    const char next = at + 1 < html.size() ? html[at + 1] : '\0';
    if (next == '!' || next == '?' || next == '/') {
      at = skipPast(html, at + 1, ">");
      continue;
    }
    // A '<' not followed by an ASCII letter, as in "a < b", is plain text; move on by one
    // character.
    if (!isAsciiLetter(next)) {
      ++at;
      continue;
    }
    HtmlStartTag tag;
    tag.begin = at;
    std::size_t nameEnd = at + 1;
    while (nameEnd < html.size() && !isSpace(html[nameEnd]) && html[nameEnd] != '/' && html[nameEnd] != '>') ++nameEnd;
    tag.name = html.substr(at + 1, nameEnd - at - 1);
    tag.end = readAttributes(html, nameEnd, tag);
    at = tag.end;
    // The closing tag is found without regard to case, so "<SCRIPT>" closes at "</script>".
    // Scanning resumes at that closing tag, which the '/' branch then skips.
    if (equalsIgnoringCase(tag.name, "script") || equalsIgnoringCase(tag.name, "style")) {
      const std::size_t close = findClosingTag(html, at, tag.name);
      tag.rawText = html.substr(at, close - at);
      at = close;
    }
    tags.push_back(std::move(tag));
  }
  return tags;
}

}  // namespace kaveno::host
