// The envelope: its two checks, its exact text, and the payload limit that
// the exact text feeds.
#include "tessal/networking/protocol.hpp"

#include <gtest/gtest.h>

#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/frame.hpp"

namespace tessal::networking {
namespace {

// Only InvalidMessage is turned into text here, so any other exception escapes and fails the
// calling test. The fallback string matches none of the expected messages, so a message accepted
// by mistake also fails.
std::string error_of(const MessageType& data) {
  try {
    serialize_and_validate_message(data);
  } catch (const InvalidMessage& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(Envelope, RefusesWhatIsNotAMessage) {
  EXPECT_EQ(error_of(MessageType::array({1})), "Network message must be a dictionary, got list");
  EXPECT_EQ(error_of(MessageType("text")), "Network message must be a dictionary, got str");
  EXPECT_EQ(error_of(MessageType()), "Network message must be a dictionary, got NoneType");
  const std::string no_action = "Network message dictionary must contain a valid 'action' string key";
  EXPECT_EQ(error_of(MessageType::object()), no_action);
  // A key that is present with a non-string value gives the same error as a missing key.
  EXPECT_EQ(error_of(MessageType{{"action", 3}}), no_action);
  EXPECT_EQ(error_of(MessageType{{"action", true}}), no_action);
  EXPECT_EQ(error_of(MessageType{{"action", nullptr}}), no_action);
  // An empty action passes, because the check is on the value's type and not on its content.
  EXPECT_EQ(serialize_and_validate_message(MessageType{{"action", ""}}), R"({"action": ""})");
}

TEST(Envelope, WritesTheExactWireText) {
  const MessageType shutdown{{"action", kShutdownAction}, {"message", kShutdownText}};
  const std::string text = serialize_and_validate_message(shutdown);
  EXPECT_EQ(text, R"({"action": "server_shutdown", "message": "Server is shutting down"})");
  EXPECT_EQ(text.size(), 67u);
  EXPECT_EQ(
      serialize_and_validate_message(MessageType{{"message", "caf\u00e9"}, {"action", "x"}, {"f", 10.0}}),
      R"({"message": "caf\u00e9", "action": "x", "f": 10.0})");
}

TEST(Envelope, ValuesWithoutAWireFormFailAfterTheChecks) {
  // The action is valid, so both envelope checks pass and the failure comes from writing the
  // binary value.
  MessageType binary{{"action", "x"}, {"blob", MessageType::binary({1, 2})}};
  EXPECT_THROW(serialize_and_validate_message(binary), utils::wire::TypeError);
}

TEST(Envelope, SizeIsMeasuredOnTheWireText) {
  // 400 accented characters are 800 UTF-8 bytes but 2400 bytes of \u escapes.
  std::string accented;
  for (int i = 0; i < 400; ++i) accented += "\u00e9";
  const std::string text = serialize_and_validate_message(MessageType{{"action", "say"}, {"t", accented}});
  // The envelope adds 26 characters to the 2400, giving 2426; this must exceed the limit for the
  // next check to mean anything.
  EXPECT_GT(text.size(), tessal_core::net::kMaxPayloadSize);
  EXPECT_THROW(tessal_core::net::check_payload_limit(text.size()), tessal_core::net::TransportError);
}

}  // namespace
}  // namespace tessal::networking
