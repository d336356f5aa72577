// Replies that fit the transport.
//
// A message travels in one datagram, so its wire text may not exceed the
// transport's payload limit. A long text is sent as several messages of the
// same action, each complete on its own: split at line breaks first, then
// between code points. A long list is sent as several messages of the same
// action carrying "part" (from 1) and "parts"; a message without them is
// whole. Sizes are measured on the wire text, exactly as it travels.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tessal/utils/pycompat.hpp"
#include "tessal_core/src/net/frame.hpp"

namespace game_server::replies {

using tessal::utils::Json;

inline constexpr std::size_t kPayloadLimit = tessal_core::net::kMaxPayloadSize;

// A message holding only its "action"; the caller adds the fields in order.
inline Json bare_message(const char* action) {
  Json m = Json::object();
  m["action"] = action;
  return m;
}

// `message` with `field` set to `text`, as one or more messages whose wire
// texts each fit `limit`. Fields after `field` keep their place. Throws
// std::invalid_argument only when the message without any text cannot fit.
std::vector<Json> split_text(const Json& message, const std::string& field, const std::string& text,
                             std::size_t limit = kPayloadLimit);

// `message` with `field` set to `items`, as one message when it fits, else
// as parts that each fit (with "part" and "parts"). An item too large for a
// message of its own is dropped with a log line.
std::vector<Json> split_list(const Json& message, const std::string& field, const Json& items,
                             std::size_t limit = kPayloadLimit);

// The wire size of a value (bytes).
std::size_t wire_size(const Json& value);

}  // namespace game_server::replies
