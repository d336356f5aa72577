#include "game_client/data/vrl.hpp"

#include <array>
#include <string>

namespace game_client::data {

namespace {

// Characters in table order; 0 marks a kind the character has no line for.
constexpr std::array<const char*, 4> kCharacters = {"halvorsen", "brodie", "kenji", "yevgen"};

struct Kind {
  const char* name;
  std::array<int, 4> last;  // last variant per character; every range starts at 1
};

constexpr Kind kKinds[] = {
    {"ammo_low", {5, 5, 5, 5}},
    {"ammo_out", {5, 6, 5, 5}},
    {"box_move", {5, 5, 5, 5}},
    {"interactive_headshot", {6, 6, 5, 5}},
    {"interactive_swarmed", {5, 5, 5, 5}},
    {"kill_close", {8, 7, 8, 6}},
    {"kill_damaged", {5, 5, 5, 6}},
    {"kill_headshot", {10, 10, 9, 10}},
    {"kill_knife", {6, 6, 6, 5}},
    {"level_start", {5, 5, 5, 5}},
    {"nomoney", {3, 3, 3, 3}},
    {"perk_ironbru", {1, 1, 1, 0}},
    {"perk_revive", {1, 1, 1, 0}},
    {"powerup_ammo", {3, 3, 3, 3}},
    {"powerup_double", {3, 3, 3, 0}},
    {"powerup_firesale", {5, 5, 5, 0}},
    {"powerup_insta", {3, 3, 3, 0}},
    {"revive_down", {6, 5, 6, 5}},
    {"revive_up", {5, 5, 5, 5}},
    {"swarmed", {16, 16, 16, 16}},
};

}  // namespace

const tessal::utils::Json& VelvetReel::voice_table() {
  static const tessal::utils::Json table = [] {
    tessal::utils::Json out = tessal::utils::Json::object();
    for (std::size_t c = 0; c < kCharacters.size(); ++c) {
      tessal::utils::Json lines = tessal::utils::Json::object();
      for (const auto& kind : kKinds) {
        if (kind.last[c] > 0) lines[kind.name] = tessal::utils::Json::array({1, kind.last[c]});
      }
      out[kCharacters[c]] = std::move(lines);
    }
    return out;
  }();
  return table;
}

void VelvetReel::setup_scene() {
  name = "Velvet Reel";
  path_name_ = "vrl";
  apply_cached_map_manifest();
  // Plain 2D loops for the whole match, stopped by the map's clear().
  tessal::audio::PlayOptions loop;
  loop.looping = true;
  loop.channel_group = "environment";
  ambient = sound_manager->play("zombie_teather", loop, std::string("music"));
  music = sound_manager->play("zombie_music", loop, std::string("music"));
  _define_voice_schemas();
}

void VelvetReel::_define_voice_schemas() { voice_schema = voice_table(); }

}  // namespace game_client::data
