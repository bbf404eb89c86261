/*
 * Tests the host's own commands through the registry of a fresh HostContext, always calling as the
 * owner. SetUp registers the commands, and `call` runs one by name with JSON arguments. Each test
 * then checks the CommandOutcome's kind, its result or its exact error text. The cases cover the
 * identity answers, refusal of the window-only commands, the image life cycle through resource
 * ids, and refusal of bad image input.
 */
#include "host/host_commands.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "host/caller_test_support.h"
#include "host/command_registry.h"
#include "host/host_context.h"
#include "store/base64.h"

namespace kaveno::host {
namespace {

using nlohmann::json;
using Kind = CommandOutcome::Kind;

class HostCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { registerHostCommands(host.commands); }

  CommandOutcome call(std::string_view name, const json& args = json::object()) {
    // Every call has the same shape as a call made in main.cpp's call mode: the context, the owner
    // caller, and a null last member.
    CommandContext context{host, owner, nullptr};
    return host.commands.call(name, args, context);
  }

  // A 3×2 PNG whose top-left pixel is opaque red, encoded as the interface sends it.
  static std::string pngBase64() {
    // The pixbuf has no alpha channel, so each pixel is 3 bytes. gdk_pixbuf_fill takes 0xRRGGBBAA,
    // so every pixel starts out opaque green.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    gdk_pixbuf_fill(pixbuf, 0x00ff00ff);
    // Overwriting the first three bytes turns only the top-left pixel red; the other five pixels
    // stay green.
    gdk_pixbuf_get_pixels(pixbuf)[0] = 0xff;
    gdk_pixbuf_get_pixels(pixbuf)[1] = 0x00;
    gdk_pixbuf_get_pixels(pixbuf)[2] = 0x00;
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    std::string encoded = base64Encode({reinterpret_cast<std::uint8_t*>(buffer), size});
    g_free(buffer);
    g_object_unref(pixbuf);
    return encoded;
  }

  HostContext host;
  Caller owner = testing::ownerCaller();
};

TEST_F(HostCommandsTest, AnswersTheApplicationIdentity) {
  EXPECT_EQ(call("plugin:app|version").result, "0.1.25");
  EXPECT_EQ(call("plugin:app|name").result, "درافيلو");
  EXPECT_EQ(call("plugin:app|identifier").result, "com.dravelo.pos");
}

TEST_F(HostCommandsTest, WindowCommandsNeedAWindow) {
  // None of these three commands can work here, and all of them must fail with the same
  // window-only refusal.
  for (const char* name : {"plugin:window|inner_size", "plugin:webview|webview_size", "plugin:process|restart"}) {
    const auto outcome = call(name);
    EXPECT_EQ(outcome.kind, Kind::Failed) << name;
    EXPECT_EQ(outcome.error, "هذا الأمر متاح في نافذة البرنامج فقط") << name;
  }
}

TEST_F(HostCommandsTest, ConvertsImagesThroughResourceIds) {
  // from_bytes answers with a resource id. The size, rgba and close commands below find the
  // decoded image by that id.
  const auto created = call("plugin:image|from_bytes", json{{"bytes", pngBase64()}});
  ASSERT_EQ(created.kind, Kind::Ok) << created.error;
  const json rid = created.result;
  EXPECT_EQ(call("plugin:image|size", json{{"rid", rid}}).result, (json{{"width", 3}, {"height", 2}}));
  const auto rgba = base64Decode(call("plugin:image|rgba", json{{"rid", rid}}).result.get<std::string>());
  ASSERT_TRUE(rgba);
  // The rgba result is width × height × 4 bytes: 3 × 2 × 4 = 24.
  ASSERT_EQ(rgba->size(), 3u * 2u * 4u);
  // The first 8 bytes are two pixels with alpha added: the red corner (ff 00 00 ff), then its
  // green neighbour (00 ff 00 ff).
  EXPECT_EQ(std::vector<std::uint8_t>(rgba->begin(), rgba->begin() + 8),
            (std::vector<std::uint8_t>{0xff, 0x00, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff}));

  EXPECT_EQ(call("plugin:resources|close", json{{"rid", rid}}).kind, Kind::Ok);
  // Once the id is closed, the image is gone, and size reports it as not found.
  EXPECT_EQ(call("plugin:image|size", json{{"rid", rid}}).error, "الصورة غير موجودة");
}

TEST_F(HostCommandsTest, RefusesBadImages) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // 16 bytes hold four RGBA pixels. A 3×1 image needs 12 bytes, so it is refused; a 2×2 image
  // needs exactly 16, so it is accepted.
  const std::string fourPixels = base64Encode(std::vector<std::uint8_t>(16, 0x80));
  // Each failure comes from a different layer. Bytes that are not an image fail in decoding. Text
  // that is not base64 and the rid -1 are refused during argument checking, which names the field.
  // A missing file fails when it is opened.
  const Case cases[] = {
      {"plugin:image|from_bytes", json{{"bytes", base64Encode(std::vector<std::uint8_t>{1, 2, 3, 4})}},
       "تعذّر قراءة الصورة"},
      {"plugin:image|from_bytes", json{{"bytes", "not base64!"}}, "قيمة غير صالحة للحقل: bytes"},
      {"plugin:image|new", json{{"rgba", fourPixels}, {"width", 3}, {"height", 1}}, "أبعاد الصورة لا تطابق بياناتها"},
      {"plugin:image|from_path", json{{"path", "/nonexistent/picture.png"}}, "تعذّر فتح ملف الصورة"},
      {"plugin:image|size", json{{"rid", -1}}, "قيمة غير صالحة للحقل: rid"},
  };
  for (const auto& c : cases) {
    const auto outcome = call(c.command, c.args);
    EXPECT_EQ(outcome.kind, Kind::Failed) << c.command << " " << c.args;
    EXPECT_EQ(outcome.error, c.error) << c.command << " " << c.args;
  }
  const auto square = call("plugin:image|new", json{{"rgba", fourPixels}, {"width", 2}, {"height", 2}});
  ASSERT_EQ(square.kind, Kind::Ok);
  EXPECT_EQ(call("plugin:image|size", json{{"rid", square.result}}).result, (json{{"width", 2}, {"height", 2}}));
}

}  // namespace
}  // namespace kaveno::host
