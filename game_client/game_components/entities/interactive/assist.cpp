/*
 * Rounds a heading to the nearest entry of a compass table and plays the sound named after it in
 * the "ui" group, keeping the channel in the object.
 */
#include "game_client/game_components/entities/interactive/assist.hpp"

#include <algorithm>
#include <array>

namespace game_client::game_components::entities::interactive {

namespace {
constexpr std::array<double, 9> kAngles{0, 45, 90, 135, 180, 225, 270, 315, 360};
constexpr std::array<const char*, 9> kNames{"north",     "northeast", "east",      "southeast", "south",
                                            "southwest", "west",      "northwest", "north"};
}  // namespace

Assist::Assist() : tessal::maps::Entity("Assistant") { add_tag("assist"); }

std::string Assist::point_for(double player_angle) {
  const auto after = std::lower_bound(kAngles.begin(), kAngles.end(), player_angle);
  // Input at or below 0 or above 360 has no pair of neighbours to compare, so it ends here as
  // north.
  if (after == kAngles.begin() || after == kAngles.end()) return "north";
  const auto before = after - 1;
  // 350 lies 10 from 360 and 35 from 315, so it takes the last entry, which is north again.
  const auto index = (*after - player_angle < player_angle - *before) ? after : before;
  return kNames[static_cast<std::size_t>(index - kAngles.begin())];
}

void Assist::speak_orientation(double player_angle) {
  tessal::audio::PlayOptions options;
  options.channel_group = std::string("ui");
  speech = sound::get_sound_manager().play(point_for(player_angle), options, std::string("ui"));
}

}  // namespace game_client::game_components::entities::interactive
