#pragma once
// Script hashes in the form a content security policy takes them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kaveno::host {

std::string encodeBase64(std::span<const unsigned char> bytes);

// "'sha256-" + Base64(SHA-256(bytes)) + "'", ready to append to script-src.
std::string scriptHashSource(std::string_view bytes);

// The exact text of each inline script of a page (script elements without a
// src attribute), in page order. Browsers hash this text byte for byte.
std::vector<std::string_view> inlineScripts(std::string_view html);

}  // namespace kaveno::host
