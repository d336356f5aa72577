// soundcheck: builds the client's whole sound table from its sources and
// checks it before any sound is made.
//   soundcheck SOUNDS VOICES VOICE_LINES PLAYED OUT
// Writes OUT (name, pack, maker, recipe; rewritten only when it changes, so
// the sounds are not remade for nothing). Exits 1 naming every sound the
// client can play that has no row, or whose pack is not loaded before the
// scene that plays it; the table is then left as it was.
//   soundcheck --code CLIENT_DIR SOUNDS VOICES VOICE_LINES PLAYED
// Reads the client's sources and exits 1 naming every sound a play or load
// call can be handed that has no row, that played.tsv does not list, or
// whose name it cannot trace (code_sound_check.hpp). Writes nothing, so a
// change of code never remakes a sound.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "game_client/tools/soundcheck/code_sound_check.hpp"
#include "game_client/tools/soundcheck/sound_catalogue.hpp"

namespace {

namespace sc = game_client::soundcheck;

int check_code(char** argv) {
  try {
    const sc::Sources sources{sc::read_text_file(argv[3]), sc::read_text_file(argv[4]),
                              sc::read_text_file(argv[5]), sc::read_text_file(argv[6])};
    auto played = sc::expand_played(sources.played);
    for (auto& line : sc::voice_lines_played()) played.push_back(std::move(line));
    const auto index = sc::index_sources(sc::read_client_sources(argv[2]));
    const auto faults = sc::check_code(sc::sound_calls(index), sc::build_table(sources), played);
    for (const auto& fault : faults) std::fprintf(stderr, "soundcheck: %s\n", fault.c_str());
    if (!faults.empty()) {
      std::fprintf(stderr, "soundcheck: %zu fault(s) in the sounds the client's code plays\n", faults.size());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soundcheck: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--code") return check_code(argv);
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: soundcheck SOUNDS VOICES VOICE_LINES PLAYED OUT\n"
                 "       soundcheck --code CLIENT_DIR SOUNDS VOICES VOICE_LINES PLAYED\n");
    return 2;
  }
  try {
    const sc::Sources sources{sc::read_text_file(argv[1]), sc::read_text_file(argv[2]),
                              sc::read_text_file(argv[3]), sc::read_text_file(argv[4])};
    const auto table = sc::build_table(sources);
    auto played = sc::expand_played(sources.played);
    for (auto& line : sc::voice_lines_played()) played.push_back(std::move(line));
    const auto faults = sc::check(table, played);
    for (const auto& fault : faults) std::fprintf(stderr, "soundcheck: %s\n", fault.c_str());
    if (!faults.empty()) {
      std::fprintf(stderr, "soundcheck: %zu fault(s) in the sound table\n", faults.size());
      return 1;
    }
    std::string text;
    for (const auto& row : table)
      text += row.name + "\t" + row.pack + "\t" + row.maker + "\t" + row.recipe + "\n";
    std::string old;
    try {
      old = sc::read_text_file(argv[5]);
    } catch (const std::exception&) {
    }
    if (old != text) {
      const std::string temporary = std::string(argv[5]) + ".tmp";
      std::ofstream(temporary, std::ios::binary) << text;
      if (std::rename(temporary.c_str(), argv[5]) != 0)
        throw std::runtime_error("cannot write " + std::string(argv[5]));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soundcheck: %s\n", e.what());
    return 1;
  }
  return 0;
}
