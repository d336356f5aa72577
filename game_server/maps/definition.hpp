// Battle-map definitions: the read-only records a map_definitions/<id>.yaml
// file becomes, and the reader that checks every rule of the format.
//
// A battle map's layout is data. The reader either returns one complete
// MapDefinition or throws one MapDefinitionError whose message names the
// first faulty place in the document; the checks run in a fixed order
// (sections in turn, each read entry by entry for kinds and defaults, then a
// second pass that compares positions with the map size and follows
// references to areas), and that order decides which message a document
// with several faults gets. Nothing is repaired, logged or cached.
//
// Beyond the format's own rules, the reader refuses what would break the
// match built from it: numbers that are not finite, a map too large for the
// 1-unit grid the match map lays over it, and perk or wall-weapon entries
// holding values that have no JSON form (the manifest hands those entries
// to the clients as they stand).
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game_server/maps/yaml_document.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_server::maps {

using Json = tessal::utils::Json;

// A ground-plane point (x, z) in map units.
struct Position2D {
  double x = 0.0;
  double z = 0.0;
  friend bool operator==(const Position2D&, const Position2D&) = default;
};

struct AreaDefinition {
  std::string id;
  Position2D minimum;  // smaller x and z
  Position2D maximum;  // larger x and z
  std::string footsteps = "concrete";
  std::string environment_from = "preset";
  std::string environment_value = "OFF";
  std::optional<std::string> ambient;
  double ambient_volume = 1.0;  // 0 to 1
};

struct WallDefinition {
  Position2D start;  // file key "from"
  Position2D end;    // file key "to"
};

struct DoorDefinition {
  std::string id;
  Position2D position;
  std::string unlocks_area;  // the area that opening the door unlocks
  bool vertical = true;
};

struct WindowDefinition {
  std::string id;
  Position2D position;
  std::string area;  // the area the window belongs to
  std::int64_t health = 60;
};

// A perk machine or a wall weapon.
struct InteractiveDefinition {
  std::string id;
  Position2D position;
  std::string kind;  // "perks" or "wall_weapons": the list it came from
  // The entry's whole mapping in file order, "id" and "position" included,
  // values as the file typed them (a position [10, 5] stays two integers).
  Json properties;
};

struct MapDefinition {
  std::string id;
  std::string display_name;
  double width = 0.0;
  double height = 0.0;
  std::string initial_area;  // the one area open when a match starts
  std::vector<AreaDefinition> areas;
  std::vector<WallDefinition> walls;
  std::vector<DoorDefinition> doors;
  std::vector<WindowDefinition> windows;
  std::vector<Position2D> box_locations;  // where the mystery box may stand
  std::optional<Position2D> power_switch;
  std::vector<InteractiveDefinition> perks;
  std::vector<InteractiveDefinition> wall_weapons;

  // The client projection, members "version" to "wall_weapons" (the
  // configured map appends the weapon catalogue). A new document each call.
  Json public_manifest() const;
};

// Raised when a map definition cannot be safely materialized. When it
// replaces a file or YAML error it is thrown nested over that error
// (std::throw_with_nested), which is its cause.
class MapDefinitionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The map's grid is laid at one cell per map unit; the engine's 2D map
// refuses larger grids than this, so the reader does too.
inline constexpr double kMaxMapSide = 1e6;
inline constexpr std::int64_t kMaxMapCells = std::int64_t{1} << 22;

// Reads and checks one definition file. Throws MapDefinitionError:
// "cannot read <path>: <system error>", "invalid YAML in <path>: <reason>",
// or the first broken rule (a top-level fault named by the path).
MapDefinition load_map_definition(const std::filesystem::path& path);

// Reads and checks the text of a definition file; `source` names it in
// messages ("invalid YAML in <source>: ...", "<source> must be a mapping").
// Throws MapDefinitionError.
MapDefinition parse_map_definition_text(std::string_view text, std::string_view source);

// Checks a document already in memory; `source` names it in the message of a
// top-level failure. Throws MapDefinitionError.
MapDefinition parse_map_definition(const YamlValue& raw, std::string_view source = "map definition");

}  // namespace game_server::maps
