/*
 * Registers host-level commands in the "plugin:…|…" form: three app constants, a restart request,
 * window and web-view queries, and an image table keyed by a numeric rid. Window commands go
 * through `windowOf`, which refuses when the call carries no window, as in the headless and serve
 * modes. They are therefore registered everywhere but work only in the desktop window. Image
 * commands store RGBA images in `context.host.images` and return the rid that `add` gives. Later
 * image commands read or close by that rid, checked by `ridArg`. All of these commands have an
 * empty permission, so every caller may run them.
 */
#include "host/host_commands.h"

#include <fstream>
#include <iterator>

#include "host/app_identity.h"
#include "host/command_registry.h"
#include "host/host_context.h"
#include "host/native_window.h"
#include "store/base64.h"
#include "store/field_input.h"
#include "store/user_error.h"

namespace kaveno::host {

using nlohmann::json;

namespace {

// The file size limit is 64 × 1024 × 1024 = 67,108,864 bytes. It is checked before the file is
// read, so a larger file is never loaded.
constexpr std::uintmax_t kMaxImageFileBytes = 64u * 1024u * 1024u;

// Without a window the command fails with a `UserError`, not a crash.
NativeWindow& windowOf(CommandContext& context) {
  if (!context.window) throw UserError("هذا الأمر متاح في نافذة البرنامج فقط");
  return *context.window;
}

json sizeJson(Size size) { return json{{"width", size.width}, {"height", size.height}}; }
json positionJson(Position position) { return json{{"x", position.x}, {"y", position.y}}; }

// Base64 that does not decode is refused as an invalid field under the argument's own name, like a
// wrongly typed argument.
std::vector<std::uint8_t> decodeBase64Arg(const json& args, const char* name) {
  auto bytes = base64Decode(args.at(name).get<std::string>());
  if (!bytes) store::refuseInvalidField(name);
  return *bytes;
}

// Accepts 1 through `UINT32_MAX`. For example, 0, -3 and 4294967296 are all refused before the
// narrowing cast.
std::uint32_t ridArg(const json& args) {
  const auto rid = args.at("rid").get<std::int64_t>();
  if (rid <= 0 || rid > UINT32_MAX) store::refuseInvalidField("rid");
  return static_cast<std::uint32_t>(rid);
}

// Returns the stored image by value. An unknown rid gives a `UserError`.
RgbaImage imageOf(CommandContext& context, const json& args) {
  auto image = context.host.images.get(ridArg(args));
  if (!image) throw UserError("الصورة غير موجودة");
  return *image;
}

// The lambda captures the `string_view`, not a copy of the text, so `value` must outlive the
// registry.
void addConstant(CommandRegistry& registry, std::string name, std::string_view value) {
  registry.add({std::move(name), "", {}, [value](const json&, CommandContext&) { return json(value); }});
}

using WindowQuery = json (*)(NativeWindow&);

// Captureless lambdas convert to the plain function pointer `WindowQuery`. The query runs only
// after `windowOf` has found a window.
void addWindowQuery(CommandRegistry& registry, std::string name, WindowQuery query) {
  registry.add({std::move(name), "", {}, [query](const json&, CommandContext& context) {
                  return query(windowOf(context));
                }});
}

void registerWindowQueries(CommandRegistry& registry) {
  addWindowQuery(registry, "plugin:window|inner_size", [](NativeWindow& w) { return sizeJson(w.innerSize()); });
  addWindowQuery(registry, "plugin:window|outer_size", [](NativeWindow& w) { return sizeJson(w.outerSize()); });
  addWindowQuery(registry, "plugin:window|inner_position",
                 [](NativeWindow& w) { return positionJson(w.innerPosition()); });
  addWindowQuery(registry, "plugin:window|outer_position",
                 [](NativeWindow& w) { return positionJson(w.outerPosition()); });
  addWindowQuery(registry, "plugin:window|scale_factor", [](NativeWindow& w) { return json(w.scaleFactor()); });
  addWindowQuery(registry, "plugin:window|title", [](NativeWindow& w) { return json(w.title()); });
  addWindowQuery(registry, "plugin:window|theme", [](NativeWindow& w) { return json(w.theme()); });
  addWindowQuery(registry, "plugin:window|is_maximized", [](NativeWindow& w) { return json(w.isMaximized()); });
  addWindowQuery(registry, "plugin:window|is_minimized", [](NativeWindow& w) { return json(w.isMinimized()); });
  addWindowQuery(registry, "plugin:window|is_fullscreen", [](NativeWindow& w) { return json(w.isFullscreen()); });
  addWindowQuery(registry, "plugin:window|is_focused", [](NativeWindow& w) { return json(w.isFocused()); });
  addWindowQuery(registry, "plugin:window|is_visible", [](NativeWindow& w) { return json(w.isVisible()); });
  // This query changes the window rather than reading it, and answers null.
  addWindowQuery(registry, "plugin:window|internal_toggle_maximize", [](NativeWindow& w) {
    w.toggleMaximize();
    return json(nullptr);
  });
  addWindowQuery(registry, "plugin:webview|webview_size", [](NativeWindow& w) { return sizeJson(w.webviewSize()); });
  addWindowQuery(registry, "plugin:webview|webview_position",
                 [](NativeWindow& w) { return positionJson(w.webviewPosition()); });
}

void registerImageCommands(CommandRegistry& registry) {
  registry.add({"plugin:image|new",
                "",
                {{"rgba", ArgType::String}, {"width", ArgType::Integer}, {"height", ArgType::Integer}},
                [](const json& args, CommandContext& context) {
                  RgbaImage image;
                  image.width = args.at("width").get<int>();
                  image.height = args.at("height").get<int>();
                  image.rgba = decodeBase64Arg(args, "rgba");
                  // Both dimensions must be positive and the data exactly width × height × 4
                  // bytes; a 2×3 image needs 24. Width is cast to `size_t` first, so the product
                  // is computed in `size_t`, not `int`.
                  if (image.width <= 0 || image.height <= 0 ||
                      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
                    throw UserError("أبعاد الصورة لا تطابق بياناتها");
                  }
                  return json(context.host.images.add(std::move(image)));
                }});
  registry.add({"plugin:image|from_bytes", "", {{"bytes", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  return json(context.host.images.add(decodeImage(decodeBase64Arg(args, "bytes"))));
                }});
  registry.add({"plugin:image|from_path", "", {{"path", ArgType::String}},
                [](const json& args, CommandContext& context) {
                  const std::filesystem::path path = args.at("path").get<std::string>();
                  std::error_code error;
                  // The `error_code` overload reports a missing file through `error` instead of
                  // throwing. Directories and other non-regular paths are refused as well.
                  const auto size = std::filesystem::file_size(path, error);
                  if (error || !std::filesystem::is_regular_file(path)) throw UserError("تعذّر فتح ملف الصورة");
                  if (size > kMaxImageFileBytes) throw UserError("الصورة كبيرة جدًا");
                  std::ifstream file(path, std::ios::binary);
                  // Reads the whole file into memory, which the size check above keeps within the
                  // limit.
                  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
                  return json(context.host.images.add(decodeImage(bytes)));
                }});
  registry.add({"plugin:image|rgba", "", {{"rid", ArgType::Integer}}, [](const json& args, CommandContext& context) {
                  // The pixels go back as base64 text, the same form that `plugin:image|new`
                  // accepts.
                  return json(base64Encode(imageOf(context, args).rgba));
                }});
  registry.add({"plugin:image|size", "", {{"rid", ArgType::Integer}}, [](const json& args, CommandContext& context) {
                  const auto image = imageOf(context, args);
                  return sizeJson({image.width, image.height});
                }});
  registry.add({"plugin:resources|close", "", {{"rid", ArgType::Integer}},
                [](const json& args, CommandContext& context) {
                  // Closes by rid without first checking that the image exists, and answers null.
                  context.host.images.close(ridArg(args));
                  return json(nullptr);
                }});
}

}  // namespace

void registerHostCommands(CommandRegistry& registry) {
  addConstant(registry, "plugin:app|name", kProductName);
  addConstant(registry, "plugin:app|identifier", kIdentifier);
  addConstant(registry, "plugin:app|version", kVersion);
  registry.add({"plugin:process|restart", "", {}, [](const json&, CommandContext& context) {
                  // Refused outside the window. In the window, `runEventLoop` then reports that a
                  // restart was asked for.
                  windowOf(context).requestRestart();
                  return json(nullptr);
                }});
  registerWindowQueries(registry);
  registerImageCommands(registry);
}

}  // namespace kaveno::host
