// Feeds arbitrary payloads to the envelope reader, as a receiver gets them
// from the network. Reading may refuse a payload with its own errors only;
// a message it accepts must serialise again (when it names a text action) to
// a text that reads back to the same text: one wire form, no drift.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tessal/networking/protocol.hpp"
#include "tessal/utils/wire.hpp"

using namespace tessal::networking;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  MessageType message;
  try {
    message = parse_message(payload);
  } catch (const tessal::utils::wire::ParseError&) {
    return 0;
  } catch (const InvalidMessage&) {
    return 0;
  }
  if (!message.is_object()) std::abort();
  const auto action = message.find("action");
  if (action == message.end() || !action->is_string()) {
    try {
      serialize_and_validate_message(message);
      std::abort();  // a message without a text action must never be sent
    } catch (const InvalidMessage&) {
    }
    return 0;
  }
  const std::string text = serialize_and_validate_message(message);
  for (unsigned char c : text) {
    if (c > 0x7F) std::abort();  // the wire text is pure ASCII
  }
  if (tessal::utils::wire::dump(parse_message(text)) != text) std::abort();
  return 0;
}
