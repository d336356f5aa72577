/*
 * Turns a definition file into a playable match map. The file is loaded and its encoded manifest
 * measured before the map is constructed; then the areas are recorded and the walls, doors,
 * windows, box places and power switch are added. The manifest handed out later is built by the
 * same function as the one measured.
 */
#include "game_server/maps/configured.hpp"

#include <system_error>

#include "game_server/game_components/weapons.hpp"
#include "game_server/maps/manifest_transfer.hpp"
#include "game_server/paths.hpp"

#ifndef DUSKWARD_MAP_DEFINITIONS_DIR
#error "the build gives the development location of the map definitions"
#endif

namespace game_server::maps {

namespace {

std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  auto out = std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
  return ec ? p : out;
}

bool is_dir(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as no directory instead of
  // throwing.
  return std::filesystem::is_directory(p, ec);
}

Json manifest_of(const MapDefinition& def) {
  Json m = def.public_manifest();
  m["weapon_catalog"] = game_components::public_weapon_catalog();
  return m;
}

// The definition, checked also against what the clients can receive: a
// manifest beyond their limits would fail every client at the match start.
MapDefinition load_checked(const std::string& definition_id, const std::filesystem::path& directory) {
  const std::filesystem::path dir = directory.empty() ? definitions_directory() : directory;
  MapDefinition def = load_map_definition(dir / (definition_id + ".yaml"));
  try {
    check_manifest_size(encode_manifest(manifest_of(def)).size());
  } catch (const ManifestTooLargeError& e) {
    // Callers need to catch only MapDefinitionError; the size error stays nested inside it.
    std::throw_with_nested(MapDefinitionError(e.what()));
  }
  return def;
}

}  // namespace

std::filesystem::path definitions_directory(const std::filesystem::path& development,
                                            const std::filesystem::path& installed) {
  const auto dev = resolved(development);
  if (is_dir(dev)) return dev;
  const auto inst = resolved(installed);
  if (is_dir(inst)) return inst;
  return dev;
}

std::filesystem::path definitions_directory() {
  return definitions_directory(DUSKWARD_MAP_DEFINITIONS_DIR, paths::app_path() / "map_definitions");
}

// Scans in file order, so the first match wins. The pointer leads into this table's own vector and
// must not outlive it or a reassignment of the table.
const AreaDefinition* AreaTable::find(const std::string& id) const {
  for (const AreaDefinition& a : areas_) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// The file is loaded and checked as an argument to the private constructor, so a failure throws
// before the base Map exists.
ConfiguredMap::ConfiguredMap(const std::string& definition_id, MapServices services,
                             const std::filesystem::path& directory)
    : ConfiguredMap(load_checked(definition_id, directory), services) {}

// The base is initialised before the member, so the width and height are read before def is moved
// from. The body must use definition, not def.
ConfiguredMap::ConfiguredMap(MapDefinition def, MapServices services)
    : Map(def.width, def.height, services), definition(std::move(def)) {
  name = definition.display_name;
  short_name = definition.id;
  area_table = AreaTable(definition.areas);
  // The match map's walkability reads the same areas, in file order.
  std::vector<game_components::WalkableArea> walkable;
  for (const auto& area : definition.areas) {
    walkable.push_back({area.id, area.minimum.x, area.minimum.z, area.maximum.x, area.maximum.z});
  }
  set_area_table(std::move(walkable));
  enabled_areas = {definition.initial_area};
  _materialize_definition(definition);
}

void ConfiguredMap::_materialize_definition(const MapDefinition& def) {
  for (const WallDefinition& w : def.walls) add_wall(_world(w.start), _world(w.end));
  // Positions are never negative, so the cast cuts toward zero; the map's
  // size bound keeps them within int.
  for (const DoorDefinition& d : def.doors) {
    // A door at (4.7, 2.3) lands in cell (4, 2).
    add_door_at_cell(static_cast<int>(d.position.x), static_cast<int>(d.position.z), d.unlocks_area,
                     d.vertical);
  }
  for (const WindowDefinition& w : def.windows) {
    add_window(static_cast<int>(w.position.x), static_cast<int>(w.position.z), w.health, w.area);
  }
  box_locations.clear();
  // Keys count from 1 in file order, so three places get 1, 2 and 3, and the first listed becomes
  // the current box location. Without places, box_location is left untouched.
  std::int64_t key = 1;
  for (const Position2D& p : def.box_locations) box_locations[key++] = _world(p);
  if (!box_locations.empty()) box_location = box_locations.at(1);
  if (def.power_switch) {
    power_switch_position = _world(*def.power_switch);
  } else {
    power_switch_position.reset();
  }
}

Json ConfiguredMap::public_manifest() const { return manifest_of(definition); }

}  // namespace game_server::maps
