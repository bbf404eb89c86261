#pragma once
// The program's identity, fixed at build time.

#include <string_view>

namespace kaveno::host {

inline constexpr std::string_view kProductName = "درافيلو";
inline constexpr std::string_view kCompanyName = "Dravelo";
inline constexpr std::string_view kIdentifier = "com.dravelo.pos";
inline constexpr std::string_view kVersion = "0.1.25";

// The only window.
inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "كافينو";
inline constexpr int kWindowWidth = 1200;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 360;
inline constexpr int kWindowMinHeight = 600;

// Where the desktop window loads the interface from (the custom scheme served
// from the asset table). The interface's origin guard compares against it.
inline constexpr std::string_view kAssetScheme = "kaveno";
inline constexpr std::string_view kAssetOrigin = "kaveno://app";

}  // namespace kaveno::host
