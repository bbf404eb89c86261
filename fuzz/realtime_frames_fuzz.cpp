// Realtime frames as the cloud server and the program read them: any text
// either is a message of the protocol, with every field the readers use of
// the type they read it as, or is ignored, within the server's limits (the
// first byte picks the depth allowed). Whatever is accepted can be read field
// by field the way the readers do without a type error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/phoenix_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const kaveno::store::JsonLimits limits{1u << 20, 1 + data[0] % 130};
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto message = kaveno::store::readPhoenixMessage(text, limits);
  if (!message) return 0;
  try {
    const std::string topic = message->value("topic", "");
    const std::string event = message->value("event", "");
    const nlohmann::json payload = message->value("payload", nlohmann::json::object());
    const nlohmann::json ref = message->value("ref", nlohmann::json(nullptr));
    if (!payload.is_object() || !(ref.is_null() || ref.is_string() || ref.is_number())) std::abort();
    (void)topic;
    (void)event;
  } catch (const nlohmann::json::exception&) {
    std::abort();  // an accepted message must read without a type error
  }
  return 0;
}
