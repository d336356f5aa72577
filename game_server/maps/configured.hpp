// ConfiguredMap: a match map built from a battle-map definition file.
//
// Construction finds the directory of definition files, loads the file named
// after the battle map's definition id (anew for every match, so an edited
// file is used by the next match), sizes and names the match map after it,
// records the areas and the area open at the start, and builds the walls,
// doors, windows, box places and power switch into the map. Nothing is built
// unless the whole file passed every check: a broken file throws
// MapDefinitionError out of the constructor and no match exists.
//
// Each battle map is a subclass that supplies its definition id (VelvetReel:
// "vrl"); ConfiguredMap itself is never built alone.
//
// The area table is kept apart from the engine's own list of named areas
// (Map2D::areas(), which a configured map never fills): it is `area_table`,
// in file order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "game_server/game_components/map.hpp"
#include "game_server/maps/definition.hpp"

namespace game_server::maps {

using game_components::MapServices;
using tessal::maps::Position;

// The definition files' directory: the development location (the tree's
// map_definitions, fixed when the server is built) when it is a directory,
// else the one beside the program, else the development location anyway (so
// that the failure names it).
std::filesystem::path definitions_directory();
// The same choice between two given candidates.
std::filesystem::path definitions_directory(const std::filesystem::path& development,
                                            const std::filesystem::path& installed);

// The configured map's areas: id -> definition, in file order.
class AreaTable {
 public:
  AreaTable() = default;
  explicit AreaTable(const std::vector<AreaDefinition>& areas) : areas_(areas) {}
  const AreaDefinition* find(const std::string& id) const;
  bool contains(const std::string& id) const { return find(id) != nullptr; }
  std::size_t size() const { return areas_.size(); }
  auto begin() const { return areas_.begin(); }
  auto end() const { return areas_.end(); }

 private:
  std::vector<AreaDefinition> areas_;
};

class ConfiguredMap : public game_components::Map {
 public:
  // A definition position (x, z) placed in the world: (x, 0.0, z).
  static Position _world(const Position2D& p) { return Position{p.x, 0.0, p.z}; }

  // The match map's public manifest: the definition's, then "weapon_catalog".
  Json public_manifest() const;

  // Fields that construction sets (the match map's own are set first).
  MapDefinition definition;  // kept for the whole match, never changed
  std::string short_name;    // the id in the file's metadata
  AreaTable area_table;

 protected:
  // Loads `definition_id`.yaml from `directory` (empty: definitions_directory()),
  // then builds the match map. Throws MapDefinitionError.
  explicit ConfiguredMap(const std::string& definition_id, MapServices services = {},
                         const std::filesystem::path& directory = {});

  // Builds the definition's walls, doors, windows, box places and power
  // switch into this map. Called once, by the constructor.
  void _materialize_definition(const MapDefinition& def);

 private:
  ConfiguredMap(MapDefinition def, MapServices services);
};

}  // namespace game_server::maps
