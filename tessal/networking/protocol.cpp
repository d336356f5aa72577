/*
 * Checks the envelope on both sides of utils::wire, which converts between values and text:
 * sending demands a dictionary with a string action, while receiving demands only a dictionary.
 */
#include "tessal/networking/protocol.hpp"

#include "tessal/utils/wire.hpp"

namespace tessal::networking {

std::string_view json_kind_name(const MessageType& value) {
  switch (value.type()) {
    case utils::Json::value_t::object:
      return "dict";
    case utils::Json::value_t::array:
      return "list";
    case utils::Json::value_t::string:
      return "str";
    case utils::Json::value_t::boolean:
      return "bool";
    case utils::Json::value_t::number_integer:
    case utils::Json::value_t::number_unsigned:
      return "int";
    case utils::Json::value_t::number_float:
      return "float";
    case utils::Json::value_t::null:
      return "NoneType";
    // Takes the kinds without a case above, binary values among them.
    default:
      return "bytes";
  }
}

std::string serialize_and_validate_message(const MessageType& data) {
  if (!data.is_object()) {
    throw InvalidMessage("Network message must be a dictionary, got " + std::string(json_kind_name(data)));
  }
  const auto action = data.find("action");
  // The end test must come first, because an absent entry cannot be dereferenced. An empty action
  // string passes here, though the server opens no channel for one.
  if (action == data.end() || !action->is_string()) {
    throw InvalidMessage("Network message dictionary must contain a valid 'action' string key");
  }
  return utils::wire::dump(data);
}

MessageType parse_message(std::string_view payload) {
  MessageType message = utils::wire::parse(payload);
  if (!message.is_object()) {
    throw InvalidMessage("expected a dictionary, got " + std::string(json_kind_name(message)));
  }
  return message;
}

}  // namespace tessal::networking
