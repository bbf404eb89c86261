#pragma once
// Answers the web view's (and serve mode's) requests for interface files:
// fallback chain, Brotli decoding, MIME type, and the content security policy
// applied to every HTML page.

#include <string>
#include <string_view>

#include "host/assets/asset_table.h"

namespace kaveno::host {

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::string body;  // decoded
  std::string csp;   // the page's policy, sent as a header; empty for non-HTML bodies
};

struct ServeOptions {
  // Markup inserted into the <head> of HTML pages next to the policy meta
  // element (serve mode passes its per-launch command token here).
  std::string extraHead;
};

AssetResponse serveAsset(const AssetTable& table, std::string_view requestPath,
                         const ServeOptions& options = {});

// The program's own interface table, generated from web/'s build output.
const AssetTable& appAssets();

}  // namespace kaveno::host
