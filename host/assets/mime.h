#pragma once
// MIME type of an interface file.

#include <string_view>

namespace kaveno::host {

// By extension for the types the interface ships as text or media; other
// files (images, fonts, the web manifest) are recognised by their content,
// and anything unrecognised is "application/octet-stream".
std::string_view mimeType(std::string_view key, std::string_view body);

}  // namespace kaveno::host
