#include "game_server/contents/commands.hpp"

#include <map>
#include <string>

namespace game_server::contents::commands {
namespace {

// Word -> command. Filled by the chat-command code.
const std::map<std::string, Command, std::less<>>& table() {
  static const std::map<std::string, Command, std::less<>> commands;
  return commands;
}

}  // namespace

Command find(std::string_view word) {
  const auto it = table().find(word);
  return it == table().end() ? nullptr : it->second;
}

void reset() {}

}  // namespace game_server::contents::commands
