// The names that are taken on this server right now: every signed-in
// session's and every live companion bot's.
//
// A bot is no session, yet clients tell players apart by name: a player
// signed in under a bot's name would have the bot's bites and revives
// applied to him, and a bot named after a player would take his. So a name
// is held by whoever goes by it, session or bot, until that one leaves.
// Names are compared as names::same_name compares them.
//
// Runs on the network loop (where sessions sign in and bots are made). It
// takes each match's mutex in turn to read its participants: call it
// without a match's mutex held.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace game_server {
class Participant;
class Server;
}  // namespace game_server

namespace game_server::contents {

// The folded names (names::folded) of every session and live bot but
// `except`.
std::set<std::string> held_names(Server& server, const Participant* except);

// Whether a session other than `except`, or a live bot, goes by `name`.
bool name_held(Server& server, std::string_view name, const Participant* except);

}  // namespace game_server::contents
