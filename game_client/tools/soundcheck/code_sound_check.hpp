// The sounds the client's code can ask for, read from its sources: every
// call of the sound layer's play, play3d, load_sound and
// load_sound_from_memory, with every name its argument can hold (followed by
// code_follower.hpp), checked against the sound table and played.tsv.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "game_client/tools/soundcheck/code_follower.hpp"
#include "game_client/tools/soundcheck/sound_catalogue.hpp"

namespace game_client::soundcheck {

struct SoundCall {
  std::string where;  // "game_components/.../x.cpp:12"
  std::string call;   // the argument as written, shortened
  std::set<NamePattern> names;
  std::set<std::string> unfollowed;
};

// The client's sources under `client_dir` (its .cpp and .hpp files, tests,
// test harness and tools left out), tokenised, in path order.
std::vector<TokenFile> read_client_sources(const std::string& client_dir);

// Every play or load call of the sources and the names it can be handed.
std::vector<SoundCall> sound_calls(const SourceIndex& index);

// Whether `name` is one of the pattern's names: data stands for any text of
// at least one letter, a number without values for any digits.
bool is_named_by(const NamePattern& pattern, const std::string& name);

// Every fault, each naming the call: a name with no row in the table, a
// name played.tsv does not list (its scene decides the pack it must be in),
// a name built from data that no listed sound matches, a value the follower
// could not trace. Also a fault when no call was found at all.
std::vector<std::string> check_code(const std::vector<SoundCall>& calls, const std::vector<SoundRow>& table,
                                    const std::vector<PlayedSound>& played);

}  // namespace game_client::soundcheck
