/*
 * Sets up the Velvet Reel scene: its names, its two sound loops and its voice lines. The voice
 * table is built once from the compile-time arrays, and each scene then copies it.
 */
#include "game_client/data/vrl.hpp"

#include <array>
#include <string>

#include "game_client/data/vrl_voice_lines.hpp"

namespace game_client::data {

namespace {

using vrl_voice_lines::kCharacters;
using vrl_voice_lines::kKinds;

}  // namespace

// The static local is filled on the first call and shared by reference afterwards, so callers that
// want to change it must copy it.
const tessal::utils::Json& VelvetReel::voice_table() {
  static const tessal::utils::Json table = [] {
    tessal::utils::Json out = tessal::utils::Json::object();
    for (std::size_t c = 0; c < kCharacters.size(); ++c) {
      tessal::utils::Json lines = tessal::utils::Json::object();
      for (const auto& kind : kKinds) {
        // A count of 0 leaves the kind out altogether: yevgen has no "perk_revive" key, while
        // brodie's "ammo_out" becomes [1, 6].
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
