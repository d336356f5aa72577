// The definition reader: value checks, the parse in its fixed order, and the
// file loader that wraps file and YAML errors.
#include "game_server/maps/definition.hpp"

#include <cmath>
#include <exception>
#include <set>
#include <system_error>
#include <utility>

#include "tessal_core/src/maps/cell_math.hpp"

namespace game_server::maps {

namespace {

using Kind = YamlValue::Kind;

// Being [[noreturn]], this lets the checkers below dereference right after a failed test, and lets
// json_value end without a return statement.
[[noreturn]] void fail(std::string message) { throw MapDefinitionError(std::move(message)); }

// Together these two build the place names in messages: at("areas", 2) gives "areas[2]", and dot
// of that with "min" gives "areas[2].min". Indexes count from 0.
std::string at(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }
std::string dot(const std::string& path, std::string_view key) { return path + "." + std::string(key); }

// ---- Value checks (a missing value is checked like a null one) ---------------

const YamlValue& mapping_(const YamlValue* v, const std::string& path) {
  // The pointer test has to come first: callers pass the result of find straight in, and a missing
  // key gives nullptr. The returned reference points into the document, so it is good only as long
  // as the document is.
  if (v == nullptr || !v->is_mapping()) fail(path + " must be a mapping");
  return *v;
}

const YamlValue& list_(const YamlValue* v, const std::string& path) {
  if (v == nullptr || !v->is_sequence()) fail(path + " must be a list");
  return *v;
}

// Refuses the empty string along with the wrong kinds, so an id or area reference that gets past
// here has at least one character.
const std::string& string_(const YamlValue* v, const std::string& path) {
  if (v == nullptr || !v->is_string() || v->text.empty()) fail(path + " must be a non-empty string");
  return v->text;
}

double number_(const YamlValue* v, const std::string& path) {
  if (v == nullptr || !v->is_number()) fail(path + " must be a number");
  const double d = v->as_double();
  // An infinite size or position would pass the comparisons and break the
  // geometry built from it; not-a-number passes every comparison it fails.
  if (!std::isfinite(d)) fail(path + " must be a finite number");
  return d;
}

// The size test guards the two index accesses. Components are checked under their own paths, so a
// text as second item of areas[0].min fails with "areas[0].min[1] must be a number".
Position2D position_(const YamlValue* v, const std::string& path) {
  if (v == nullptr || !v->is_sequence() || v->items.size() != 2) fail(path + " must be an [x, z] pair");
  const double x = number_(&v->items[0], path + "[0]");
  const double z = number_(&v->items[1], path + "[1]");
  return {x, z};
}

// A list under `key` of the document, the empty list when absent.
const YamlValue& optional_list(const YamlValue& doc, std::string_view key) {
  // Static because the function returns a reference, which must outlive the call.
  static const YamlValue kEmpty = YamlValue::sequence();
  const YamlValue* v = doc.find(key);
  // Only a missing key counts as absent. A key written with a null value goes on to list_ and is
  // refused.
  if (v == nullptr) return kEmpty;
  return list_(v, std::string(key));
}

// The set drops repeats, so a smaller set means a duplicate: ids a, b, a leave 2 of 3. The message
// names the list as a whole, not the repeated id.
template <class Entry>
void require_unique_ids(const std::vector<Entry>& entries, const std::string& message) {
  std::set<std::string> ids;
  for (const Entry& e : entries) ids.insert(e.id);
  if (ids.size() < entries.size()) fail(message);
}

// The entry's values as JSON, so the manifest can carry them: string keys;
// null, booleans, 64-bit integers, finite floats, strings, lists, mappings.
Json json_value(const YamlValue& v, const std::string& path) {
  // A case that returns has a JSON form; a case that breaks out of the switch reaches the fail at
  // the end. A new kind must do one or the other.
  switch (v.kind) {
    case Kind::Null:
      return Json(nullptr);
    case Kind::Bool:
      return Json(v.boolean);
    case Kind::Int:
      return Json(v.integer);
    case Kind::Float:
      if (!std::isfinite(v.number)) break;
      return Json(v.number);
    case Kind::String:
      return Json(v.text);
    case Kind::Sequence: {
      Json arr = Json::array();
      // The recursion extends the path, so a bad value deep in an entry is reported at its own
      // place, such as "perks[0].tags[2]".
      for (std::size_t i = 0; i < v.items.size(); ++i) arr.push_back(json_value(v.items[i], at(path, i)));
      return arr;
    }
    case Kind::Mapping: {
      Json obj = Json::object();
      for (std::size_t i = 0; i < v.keys.size(); ++i) {
        // This break leaves the loop, not the switch. The object is then short of at least this
        // key, so the size test below turns it into a refusal naming the mapping.
        if (!v.keys[i].is_string()) break;
        obj[v.keys[i].text] = json_value(v.items[i], dot(path, v.keys[i].text));
      }
      // Also catches a repeated key: the second assignment overwrites the first, so two keys yield
      // one member and the mapping is refused instead of losing a value.
      if (obj.size() != v.keys.size()) break;
      return obj;
    }
    case Kind::BigInt:
      break;
  }
  fail(path + " must be a JSON value");
}

// Writes doubles, so an area corner given as integers reaches the manifest as floating-point
// numbers, while positions inside perk and wall-weapon entries keep the file's own type.
Json position_json(const Position2D& p) { return Json::array({p.x, p.z}); }

// ---- The parse ------------------------------------------------------------------

class Parser {
 public:
  // Keeps a reference to the document but copies the source name, so the document must outlive the
  // parser.
  Parser(const YamlValue& doc, std::string_view source) : doc_(doc), source_(source) {}

  // The order of calls carries dependencies as well as message priority. read_dimensions must come
  // before anything that calls inside, and read_areas before doors and windows, which look up area
  // ids. The metadata mapping is tested early but its members are read late, so a bad door is
  // reported before a missing metadata.id.
  MapDefinition run() {
    MapDefinition def;
    if (!doc_.is_mapping()) fail(source_ + " must be a mapping");
    check_schema_version();
    const YamlValue& metadata = mapping_(doc_.find("metadata"), "metadata");
    read_dimensions(def);
    read_areas(def);
    read_walls(def);
    read_doors(def);
    read_windows(def);
    read_mystery_box(def);
    read_power_switch(def);
    def.id = string_(metadata.find("id"), "metadata.id");
    def.display_name = string_(metadata.find("display_name"), "metadata.display_name");
    def.perks = read_interactives("perks");
    def.wall_weapons = read_interactives("wall_weapons");
    return def;
  }

 private:
  void check_schema_version() const {
    // Accepts the number 1 as an integer or as 1.0. A missing key, the string "1" and the boolean
    // true are refused.
    const YamlValue* v = doc_.find("schema_version");
    const bool one = v != nullptr && ((v->kind == Kind::Int && v->integer == 1) ||
                                      (v->kind == Kind::Float && v->number == 1.0));
    if (!one) fail("schema_version must be 1");
  }

  // Fills width_ and height_ for inside as well as the definition's own fields. Zero is refused
  // along with negative sizes.
  void read_dimensions(MapDefinition& def) {
    const YamlValue& dims = mapping_(doc_.find("dimensions"), "dimensions");
    width_ = number_(dims.find("width"), "dimensions.width");
    height_ = number_(dims.find("height"), "dimensions.height");
    if (width_ <= 0.0 || height_ <= 0.0) fail("map dimensions must be positive");
    // The match map lays a grid of 1-unit cells over the whole map; a size
    // the engine cannot hold would fail only when a match is created.
    const std::int64_t cells = std::int64_t{tessal_core::maps::grid_extent(width_, 1.0)} *
                               tessal_core::maps::grid_extent(height_, 1.0);
    // The side limit and the cell limit are separate tests. A strip of 2,000,000 by 1 is refused
    // for its side whatever its cell count.
    if (width_ > kMaxMapSide || height_ > kMaxMapSide || cells > kMaxMapCells) {
      fail("map dimensions must fit a grid of at most " + std::to_string(kMaxMapCells) +
           " one-unit cells, at most 1000000 units a side");
    }
    def.width = width_;
    def.height = height_;
  }

  // The borders belong to the map: on a map 50 wide, x = 0 and x = 50 pass and 50.5 fails. Relies
  // on read_dimensions having run.
  void inside(const Position2D& p, const std::string& path) const {
    if (p.x < 0.0 || p.x > width_ || p.z < 0.0 || p.z > height_) fail(path + " is outside map dimensions");
  }

  bool is_area(const std::string& id) const { return area_ids_.contains(id); }

  // A string with a default: only a missing key takes it.
  static std::string string_or(const YamlValue& entry, std::string_view key, const std::string& path,
                               const char* fallback) {
    // A key present with null or an empty string does not fall back; string_ refuses it.
    const YamlValue* v = entry.find(key);
    if (v == nullptr) return fallback;
    return string_(v, path);
  }

  // Reads the entries, then collects their ids, then checks initial_area, and compares corners
  // with the map last. An empty list cannot pass, because initial_area must name one of the areas.
  void read_areas(MapDefinition& def) {
    const YamlValue& list = list_(doc_.find("areas"), "areas");
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      const std::string path = at("areas", i);
      const YamlValue& entry = mapping_(&list.items[i], path);
      AreaDefinition area;
      // Here null means the same as a missing key, no ambient sound. ambient_volume below differs:
      // a missing key keeps the default 1.0, but null is refused.
      if (const YamlValue* amb = entry.find("ambient"); amb != nullptr && !amb->is_null()) {
        area.ambient = string_(amb, dot(path, "ambient"));
      }
      if (const YamlValue* vol = entry.find("ambient_volume"); vol != nullptr) {
        area.ambient_volume = number_(vol, dot(path, "ambient_volume"));
        if (!(area.ambient_volume >= 0.0 && area.ambient_volume <= 1.0)) {
          fail(dot(path, "ambient_volume") + " must be between 0 and 1");
        }
      }
      area.id = string_(entry.find("id"), dot(path, "id"));
      area.minimum = position_(entry.find("min"), dot(path, "min"));
      area.maximum = position_(entry.find("max"), dot(path, "max"));
      area.footsteps = string_or(entry, "footsteps", dot(path, "footsteps"), "concrete");
      area.environment_from = string_or(entry, "environment_from", dot(path, "environment_from"), "preset");
      area.environment_value = string_or(entry, "environment_value", dot(path, "environment_value"), "OFF");
      def.areas.push_back(std::move(area));
    }
    // Must precede the inserts into area_ids_, whose set would hide a repeat, leaving references
    // that could mean two areas.
    require_unique_ids(def.areas, "area ids must be unique");
    for (const AreaDefinition& a : def.areas) area_ids_.insert(a.id);

    def.initial_area = string_(doc_.find("initial_area"), "initial_area");
    if (!is_area(def.initial_area)) fail("initial_area must reference an area");

    for (std::size_t i = 0; i < def.areas.size(); ++i) {
      const std::string path = at("areas", i);
      const AreaDefinition& a = def.areas[i];
      inside(a.minimum, dot(path, "min"));
      inside(a.maximum, dot(path, "max"));
      // Equal coordinates pass, so an area may have zero width or depth. Swapped corners are
      // refused, not reordered.
      if (a.minimum.x > a.maximum.x || a.minimum.z > a.maximum.z) fail(path + " has inverted bounds");
    }
  }

  void read_walls(MapDefinition& def) {
    const YamlValue& list = optional_list(doc_, "walls");
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      const std::string path = at("walls", i);
      const YamlValue& entry = mapping_(&list.items[i], path);
      WallDefinition wall;
      wall.start = position_(entry.find("from"), dot(path, "from"));
      wall.end = position_(entry.find("to"), dot(path, "to"));
      def.walls.push_back(wall);
    }
    // Runs after the full first pass, so a malformed walls[3] is reported before a walls[0] that
    // lies outside the map.
    for (std::size_t i = 0; i < def.walls.size(); ++i) {
      inside(def.walls[i].start, dot(at("walls", i), "from"));
      inside(def.walls[i].end, dot(at("walls", i), "to"));
    }
  }

  void read_doors(MapDefinition& def) {
    const YamlValue& list = optional_list(doc_, "doors");
    // Stays parallel to def.doors: one pointer is pushed per door, nullptr when the key is
    // missing, so the same index serves both. The pointers lead into the document, which is not
    // changed during the parse.
    std::vector<const YamlValue*> vertical;  // as written, checked in the second pass
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      const std::string path = at("doors", i);
      const YamlValue& entry = mapping_(&list.items[i], path);
      DoorDefinition door;
      door.id = string_(entry.find("id"), dot(path, "id"));
      door.position = position_(entry.find("position"), dot(path, "position"));
      door.unlocks_area = string_(entry.find("unlocks_area"), dot(path, "unlocks_area"));
      vertical.push_back(entry.find("vertical"));
      def.doors.push_back(std::move(door));
    }
    require_unique_ids(def.doors, "door ids must be unique");
    for (std::size_t i = 0; i < def.doors.size(); ++i) {
      const std::string path = at("doors", i);
      DoorDefinition& door = def.doors[i];
      // A missing key keeps the default of true; null is not a boolean and is refused.
      if (vertical[i] != nullptr) {
        if (vertical[i]->kind != Kind::Bool) fail(dot(path, "vertical") + " must be a boolean");
        door.vertical = vertical[i]->boolean;
      }
      inside(door.position, dot(path, "position"));
      if (!is_area(door.unlocks_area)) fail(dot(path, "unlocks_area") + " must reference an area");
    }
  }

  void read_windows(MapDefinition& def) {
    const YamlValue& list = optional_list(doc_, "windows");
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      const std::string path = at("windows", i);
      const YamlValue& entry = mapping_(&list.items[i], path);
      WindowDefinition window;
      window.id = string_(entry.find("id"), dot(path, "id"));
      window.position = position_(entry.find("position"), dot(path, "position"));
      window.area = string_(entry.find("area"), dot(path, "area"));
      if (const YamlValue* h = entry.find("health"); h != nullptr) {
        // The value passes through a double and is converted to an integer with saturation. A
        // window without the key keeps the default health of 60.
        window.health = tessal::utils::to_int_saturating(number_(h, dot(path, "health")));
      }
      def.windows.push_back(std::move(window));
    }
    require_unique_ids(def.windows, "window ids must be unique");
    for (std::size_t i = 0; i < def.windows.size(); ++i) {
      const std::string path = at("windows", i);
      const WindowDefinition& w = def.windows[i];
      inside(w.position, dot(path, "position"));
      if (!is_area(w.area)) fail(dot(path, "area") + " must reference an area");
      // Tests the converted integer, so a number that becomes 0 in the conversion is refused too.
      if (w.health <= 0) fail(dot(path, "health") + " must be positive");
    }
  }

  void read_mystery_box(MapDefinition& def) {
    const YamlValue* box = doc_.find("mystery_box");
    if (box == nullptr) return;  // no box places
    // Once the key is present, null included, it must be a mapping with a locations list. That
    // list may be empty, which gives the same result as no mystery_box at all.
    const YamlValue& mapping = mapping_(box, "mystery_box");
    const YamlValue& list = list_(mapping.find("locations"), "mystery_box.locations");
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      def.box_locations.push_back(position_(&list.items[i], at("mystery_box.locations", i)));
    }
    for (std::size_t i = 0; i < def.box_locations.size(); ++i) {
      inside(def.box_locations[i], at("mystery_box.locations", i));
    }
  }

  void read_power_switch(MapDefinition& def) {
    const YamlValue* sw = doc_.find("power_switch");
    // Unlike mystery_box, an explicit null is accepted here and means the map has no power switch.
    if (sw == nullptr || sw->is_null()) return;
    const YamlValue& mapping = mapping_(sw, "power_switch");
    const Position2D p = position_(mapping.find("position"), "power_switch.position");
    inside(p, "power_switch.position");
    def.power_switch = p;
  }

  // Serves both lists, with the key doubling as the kind. It makes a single pass, so perks[0]
  // outside the map is reported before a malformed perks[1], the reverse of walls and doors.
  std::vector<InteractiveDefinition> read_interactives(const char* key) {
    std::vector<InteractiveDefinition> out;
    const YamlValue& list = optional_list(doc_, key);
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      const std::string path = at(key, i);
      const YamlValue& entry = mapping_(&list.items[i], path);
      InteractiveDefinition item;
      item.position = position_(entry.find("position"), dot(path, "position"));
      inside(item.position, dot(path, "position"));
      item.id = string_(entry.find("id"), dot(path, "id"));
      item.kind = key;
      // Converts the whole entry, so keys this reader does not know are kept and must have a JSON
      // form as well.
      item.properties = json_value(entry, path);
      out.push_back(std::move(item));
    }
    // Uniqueness holds within one list; a perk and a wall weapon may share an id.
    require_unique_ids(out, std::string(key) + " ids must be unique");
    return out;
  }

  const YamlValue& doc_;
  std::string source_;
  // Set by read_dimensions. Until then both are 0, and inside would refuse every point but the
  // origin.
  double width_ = 0.0;
  double height_ = 0.0;
  // Filled once in read_areas after the uniqueness check, and read through is_area from then on.
  std::set<std::string> area_ids_;
};

}  // namespace

MapDefinition parse_map_definition(const YamlValue& raw, std::string_view source) {
  return Parser(raw, source).run();
}

namespace {

// Kept apart from the checks so that the handler covers YAML syntax alone; a broken format rule is
// not relabelled as invalid YAML.
YamlValue parse_document(std::string_view text, std::string_view source) {
  try {
    return parse_yaml_document(text);
  } catch (const YamlError& e) {
    // Has to be called inside the handler, because it stores the exception being handled as the
    // nested cause.
    std::throw_with_nested(MapDefinitionError("invalid YAML in " + std::string(source) + ": " + e.what()));
  }
}

}  // namespace

// The parsed document is a temporary that lives until this full expression ends, long enough for
// the parser's reference. The returned definition holds copies.
MapDefinition parse_map_definition_text(std::string_view text, std::string_view source) {
  return parse_map_definition(parse_document(text, source), source);
}

MapDefinition load_map_definition(const std::filesystem::path& path) {
  const std::string where = path.string();
  std::string text;
  try {
    // Only the reading sits in the try block. Errors from the parse below already carry the path
    // through its source argument and pass through unwrapped.
    text = read_yaml_file(path);
  } catch (const std::system_error& e) {
    std::throw_with_nested(MapDefinitionError("cannot read " + where + ": " + e.code().message()));
  } catch (const YamlError& e) {
    std::throw_with_nested(MapDefinitionError("invalid YAML in " + where + ": " + e.what()));
  }
  return parse_map_definition_text(text, where);
}

// ---- The manifest ------------------------------------------------------------------

Json MapDefinition::public_manifest() const {
  // Leaves out initial_area, a door's unlocks_area and a window's area, so clients do not learn
  // these links from the manifest. A new field in a record reaches them only if it is added here.
  Json m = Json::object();
  // A constant of the manifest itself, not the schema_version read from the file.
  m["version"] = 1;
  m["id"] = id;
  m["display_name"] = display_name;
  m["dimensions"] = Json::object({{"width", width}, {"height", height}});
  Json area_list = Json::array();
  for (const AreaDefinition& a : areas) {
    Json o = Json::object();
    o["id"] = a.id;
    o["min"] = position_json(a.minimum);
    o["max"] = position_json(a.maximum);
    o["footsteps"] = a.footsteps;
    o["environment_from"] = a.environment_from;
    o["environment_value"] = a.environment_value;
    o["ambient"] = a.ambient ? Json(*a.ambient) : Json(nullptr);
    o["ambient_volume"] = a.ambient_volume;
    area_list.push_back(std::move(o));
  }
  m["areas"] = std::move(area_list);
  Json wall_list = Json::array();
  for (const WallDefinition& w : walls) {
    Json o = Json::object();
    o["from"] = position_json(w.start);
    o["to"] = position_json(w.end);
    wall_list.push_back(std::move(o));
  }
  m["walls"] = std::move(wall_list);
  Json door_list = Json::array();
  for (const DoorDefinition& d : doors) {
    Json o = Json::object();
    o["id"] = d.id;
    o["position"] = position_json(d.position);
    o["vertical"] = d.vertical;
    door_list.push_back(std::move(o));
  }
  m["doors"] = std::move(door_list);
  Json window_list = Json::array();
  for (const WindowDefinition& w : windows) {
    Json o = Json::object();
    o["id"] = w.id;
    o["position"] = position_json(w.position);
    o["health"] = w.health;
    window_list.push_back(std::move(o));
  }
  m["windows"] = std::move(window_list);
  Json locations = Json::array();
  for (const Position2D& p : box_locations) locations.push_back(position_json(p));
  // Present even without box places, then with an empty locations list, whereas a map without a
  // power switch gets null below.
  m["mystery_box"] = Json::object({{"locations", std::move(locations)}});
  m["power_switch"] =
      power_switch ? Json::object({{"position", position_json(*power_switch)}}) : Json(nullptr);
  Json perk_list = Json::array();
  // Passes the entry as converted at parse time; id and position are already inside it.
  for (const InteractiveDefinition& p : perks) perk_list.push_back(p.properties);
  m["perks"] = std::move(perk_list);
  Json weapon_list = Json::array();
  for (const InteractiveDefinition& w : wall_weapons) weapon_list.push_back(w.properties);
  m["wall_weapons"] = std::move(weapon_list);
  return m;
}

}  // namespace game_server::maps
