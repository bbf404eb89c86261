#pragma once
// A small reader for the start tags of the interface's own HTML pages: enough
// to find inline scripts, nonce attributes and the <head> element. It follows
// the tokenizer's rules for quoting, comments and raw-text elements, but it is
// not a full HTML parser and is only meant for pages we build ourselves.

#include <cstddef>
#include <string_view>
#include <vector>

namespace kaveno::host {

struct HtmlAttribute {
  std::string_view name;      // as written; compare with equalsIgnoringCase
  std::string_view value;     // empty for a bare attribute
  std::size_t valueOffset = 0;  // offset of value in the page
};

struct HtmlStartTag {
  std::string_view name;  // as written
  std::size_t begin = 0;  // offset of '<'
  std::size_t end = 0;    // offset just past '>'
  std::vector<HtmlAttribute> attributes;
  // For <script> and <style>: the exact text up to the closing tag.
  std::string_view rawText;

  const HtmlAttribute* attribute(std::string_view attributeName) const;
};

std::vector<HtmlStartTag> scanStartTags(std::string_view html);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kaveno::host
