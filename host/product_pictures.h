#pragma once
// Product pictures: compressed here before they go to the operator's image
// service, and kept inline (a data URL in the record) whenever the service
// cannot take them; the sync uploads inline pictures later.

#include <optional>
#include <string>
#include <string_view>

#include "host/command_registry.h"

namespace kaveno::host {

inline constexpr std::size_t kPictureLimitBytes = 300 * 1024;
inline constexpr int kPictureLongestSide = 1600;

// A JPEG of at most kPictureLimitBytes with its longer side at most 1600 px:
// up to 8 attempts at falling quality (0.9 down to 0.3), shrinking by 0.8
// between them and giving up below 200 px. Nullopt when no attempt fits or
// the bytes are no picture: the caller keeps the original.
std::optional<std::string> compressPicture(std::string_view bytes);

struct HostContext;

// The image service is configured and someone is signed in to use it.
bool pictureServiceReady(HostContext& context);

// "products.uploadPicture" and "products.deletePicture".
void registerPictureCommands(CommandRegistry& registry);

}  // namespace kaveno::host
