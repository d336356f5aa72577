// The definition reader: every rule with its exact first-fault message, the
// order that decides between several faults, defaults, and the file loader.
#include "game_server/maps/definition.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessal/utils/wire.hpp"

namespace game_server::maps {
namespace {

// A small valid document, section by section (flow style), in file order.
const std::vector<std::pair<std::string, std::string>> kBase = {
    {"schema_version", "1"},
    {"metadata", "{id: t, display_name: T}"},
    {"dimensions", "{width: 20, height: 10}"},
    {"areas", "[{id: a, min: [0, 0], max: [10, 10]}, {id: b, min: [10, 0], max: [20, 10]}]"},
    {"initial_area", "a"},
};

// Marks a section to leave out altogether. This differs from the text "null", which writes the key
// with a null value: a null power switch is accepted, for example, but null walls are refused
// although missing walls are fine.
constexpr const char* kAbsent = "<absent>";

// The base document with sections replaced, removed (kAbsent) or added.
std::string doc(const std::vector<std::pair<std::string, std::string>>& changes = {}) {
  // Works on a copy, so the shared base stays as it is for the next case.
  std::vector<std::pair<std::string, std::string>> sections = kBase;
  for (const auto& [key, value] : changes) {
    bool found = false;
    // A section of the base is replaced where it stands, so its key appears once. A key the base
    // lacks is appended after the others; if `changes` names it twice, the second value replaces
    // the first, because the appended section is found by this same loop.
    for (auto& s : sections) {
      if (s.first == key) {
        s.second = value;
        found = true;
      }
    }
    if (!found) sections.emplace_back(key, value);
  }
  std::string out;
  for (const auto& [key, value] : sections) {
    // The value is inserted as raw YAML, so quotes count: 1 gives a number and "1" in quotes gives
    // a string, which the schema version refuses.
    if (value != kAbsent) out += key + ": " + value + "\n";
  }
  return out;
}

// Goes round the file loader, so there is no path to put in a message: a document that is not a
// mapping is called "map definition" here, where the loader names the file.
MapDefinition parse_text(const std::string& text) { return parse_map_definition(parse_yaml_document(text)); }

// Gives the message of the refusal, or "(accepted)", so that valid and broken documents can share
// one table. Only MapDefinitionError is caught; an exception of another type leaves the function
// and fails the test.
std::string first_fault(const std::string& text) {
  try {
    parse_text(text);
  } catch (const MapDefinitionError& e) {
    return e.what();
  }
  return "(accepted)";
}

// Many of these documents break two rules at once, and the expected message shows which check
// comes first. Lists are read in two passes: the first checks the shape of every entry, then come
// the unique ids, and only then bounds and references. So a wall list whose entry 0 lies outside
// the map and whose entry 3 lacks "to" reports entry 3, and two windows sharing an id report that
// before the first one's health of 0.5. Moving a check in the reader changes which message a map's
// editor sees, and fails here.
TEST(MapDefinitionRules, EachBrokenRuleGivesItsFirstFault) {
  // `text` is the whole document, and `message` the complete expected text, not a part of it.
  // Comparing it with the returned std::string compares the characters.
  struct Case {
    std::string text;
    const char* message;
  };
  // Left without its closing brace, so that a case can add further keys to a valid area before
  // closing it, or close it at once with "}".
  const std::string area_a = "{id: a, min: [0, 0], max: [10, 10]";
  // Limits are tested on both sides. A floor of 2048 by 2048 has exactly 4,194,304 cells and is
  // accepted; 4096 by 2048 has 8,388,608 and is refused; 2,000,000 by 1 has few enough cells but
  // too long a side. An area may have no width (min and max both at x = 5), but not a max below
  // its min. Window health is cut to a whole number before the check, so 0.5 becomes 0 and is not
  // positive. Ids need to be unique only within their own list, so a perk and a wall weapon may
  // share one.
  const Case cases[] = {
      // 1. the document
      {"[1, 2]", "map definition must be a mapping"},
      {"", "map definition must be a mapping"},
      // 2. schema version, before anything else
      {doc({{"schema_version", kAbsent}, {"metadata", kAbsent}}), "schema_version must be 1"},
      {doc({{"schema_version", "\"1\""}}), "schema_version must be 1"},
      {doc({{"schema_version", "2"}}), "schema_version must be 1"},
      {doc({{"schema_version", "true"}}), "schema_version must be 1"},
      {doc({{"schema_version", "1.0"}}), "(accepted)"},
      // 3. metadata is a mapping (its members come much later)
      {doc({{"metadata", kAbsent}, {"dimensions", kAbsent}}), "metadata must be a mapping"},
      {doc({{"metadata", "[t]"}}), "metadata must be a mapping"},
      // 4. dimensions
      {doc({{"dimensions", kAbsent}}), "dimensions must be a mapping"},
      {doc({{"dimensions", "{width: true, height: 10}"}}), "dimensions.width must be a number"},
      {doc({{"dimensions", "{width: 20}"}}), "dimensions.height must be a number"},
      {doc({{"dimensions", "{width: \"20\", height: x}"}}), "dimensions.width must be a number"},
      {doc({{"dimensions", "{width: 0, height: 10}"}}), "map dimensions must be positive"},
      {doc({{"dimensions", "{width: 20, height: -1}"}}), "map dimensions must be positive"},
      // 4, added: finite numbers, and a size the 1-unit grid can hold
      {doc({{"dimensions", "{width: .inf, height: 10}"}}), "dimensions.width must be a finite number"},
      {doc({{"dimensions", "{width: 20, height: .nan}"}}), "dimensions.height must be a finite number"},
      {doc({{"dimensions", "{width: 99999999999999999999999, height: 10}"}}),
       "map dimensions must fit a grid of at most 4194304 one-unit cells, at most 1000000 units a side"},
      {doc({{"dimensions", "{width: 4096, height: 2048}"}}),
       "map dimensions must fit a grid of at most 4194304 one-unit cells, at most 1000000 units a side"},
      {doc({{"dimensions", "{width: 2000000, height: 1}"}}),
       "map dimensions must fit a grid of at most 4194304 one-unit cells, at most 1000000 units a side"},
      {doc({{"dimensions", "{width: 2048, height: 2048}"}}), "(accepted)"},
      // 5. areas, first pass, in the order of the entry's checks
      {doc({{"areas", kAbsent}}), "areas must be a list"},
      {doc({{"areas", "{}"}}), "areas must be a list"},
      {doc({{"areas", "[5]"}}), "areas[0] must be a mapping"},
      {doc({{"areas", "[{ambient: \"\"}]"}}), "areas[0].ambient must be a non-empty string"},
      {doc({{"areas", "[{ambient: 5}]"}}), "areas[0].ambient must be a non-empty string"},
      {doc({{"areas", "[{ambient_volume: 1.01}]"}}), "areas[0].ambient_volume must be between 0 and 1"},
      {doc({{"areas", "[{ambient_volume: -0.01}]"}}), "areas[0].ambient_volume must be between 0 and 1"},
      {doc({{"areas", "[{ambient_volume: x}]"}}), "areas[0].ambient_volume must be a number"},
      {doc({{"areas", "[{ambient_volume: .nan}]"}}), "areas[0].ambient_volume must be a finite number"},
      {doc({{"areas", "[{ambient_volume: 0}]"}}), "areas[0].id must be a non-empty string"},
      {doc({{"areas", "[{id: 5}]"}}), "areas[0].id must be a non-empty string"},
      {doc({{"areas", "[{id: a}]"}}), "areas[0].min must be an [x, z] pair"},
      {doc({{"areas", "[{id: a, min: [1, 2, 3]}]"}}), "areas[0].min must be an [x, z] pair"},
      {doc({{"areas", "[{id: a, min: \"12\"}]"}}), "areas[0].min must be an [x, z] pair"},
      {doc({{"areas", "[{id: a, min: {x: 1, z: 2}}]"}}), "areas[0].min must be an [x, z] pair"},
      {doc({{"areas", "[{id: a, min: [1, a]}]"}}), "areas[0].min[1] must be a number"},
      {doc({{"areas", "[{id: a, min: [true, 0]}]"}}), "areas[0].min[0] must be a number"},
      {doc({{"areas", "[{id: a, min: [-.inf, 0]}]"}}), "areas[0].min[0] must be a finite number"},
      {doc({{"areas", "[{id: a, min: [0, 0]}]"}}), "areas[0].max must be an [x, z] pair"},
      {doc({{"areas", "[" + area_a + ", footsteps: null}]"}}),
       "areas[0].footsteps must be a non-empty string"},
      {doc({{"areas", "[" + area_a + ", environment_from: 5}]"}}),
       "areas[0].environment_from must be a non-empty string"},
      {doc({{"areas", "[" + area_a + ", environment_value: \"\"}]"}}),
       "areas[0].environment_value must be a non-empty string"},
      {doc({{"areas", "[" + area_a + ", ambient: null, ambient_volume: 1, footsteps: \" \"}]"}}),
       "(accepted)"},
      // 6. unique area ids
      {doc({{"areas", "[" + area_a + "}, " + area_a + "}]"}}), "area ids must be unique"},
      // 7. the initial area
      {doc({{"initial_area", kAbsent}}), "initial_area must be a non-empty string"},
      {doc({{"initial_area", "zz"}}), "initial_area must reference an area"},
      {doc({{"areas", "[]"}}), "initial_area must reference an area"},
      // 8. areas, second pass
      {doc({{"areas", "[{id: a, min: [0, -1], max: [10, 10]}]"}}), "areas[0].min is outside map dimensions"},
      {doc({{"areas", "[{id: a, min: [0, 0], max: [20.5, 10]}]"}}), "areas[0].max is outside map dimensions"},
      {doc({{"areas", "[{id: a, min: [6, 0], max: [5, 10]}]"}}), "areas[0] has inverted bounds"},
      {doc({{"areas", "[{id: a, min: [0, 6], max: [5, 5]}]"}}), "areas[0] has inverted bounds"},
      {doc({{"areas", "[{id: a, min: [6, 0], max: [5, 30]}]"}}), "areas[0].max is outside map dimensions"},
      {doc({{"areas", "[{id: a, min: [5, 0], max: [5, 10]}]"}}), "(accepted)"},
      {doc({{"areas", "[{id: a, min: [0, 0], max: [20, 10]}]"}}), "(accepted)"},
      // the first pass of every area runs before the second pass of any
      {doc({{"areas",
             "[{id: a, min: [0, 0], max: [99, 10]}, {id: b, min: [0, 0], max: [1, 1]}, "
             "{id: c, min: [0, 0], max: [1, 1], footsteps: 5}]"}}),
       "areas[2].footsteps must be a non-empty string"},
      // 9. walls
      {doc({{"walls", "5"}}), "walls must be a list"},
      {doc({{"walls", "null"}}), "walls must be a list"},
      {doc({{"walls", "[[0, 0]]"}}), "walls[0] must be a mapping"},
      {doc({{"walls", "[{to: [1, 1]}]"}}), "walls[0].from must be an [x, z] pair"},
      {doc({{"walls", "[{from: [1, 1]}]"}}), "walls[0].to must be an [x, z] pair"},
      {doc({{"walls", "[{from: [1, 1], to: [1, 11]}]"}}), "walls[0].to is outside map dimensions"},
      {doc({{"walls", "[{from: [-1, 1], to: [1, 11]}]"}}), "walls[0].from is outside map dimensions"},
      {doc({{"walls",
             "[{from: [99, 0], to: [1, 1]}, {from: [0, 0], to: [1, 1]}, {from: [0, 0], to: [1, 1]}, "
             "{from: [0, 0]}]"}}),
       "walls[3].to must be an [x, z] pair"},
      // 10. doors
      {doc({{"doors", "{}"}}), "doors must be a list"},
      {doc({{"doors", "[x]"}}), "doors[0] must be a mapping"},
      {doc({{"doors", "[{position: [1, 1]}]"}}), "doors[0].id must be a non-empty string"},
      {doc({{"doors", "[{id: d}]"}}), "doors[0].position must be an [x, z] pair"},
      {doc({{"doors", "[{id: d, position: [1, 1]}]"}}), "doors[0].unlocks_area must be a non-empty string"},
      {doc({{"doors", "[{id: d, position: [1, 1], unlocks_area: b, vertical: 1}]"}}),
       "doors[0].vertical must be a boolean"},
      {doc({{"doors", "[{id: d, position: [1, 1], unlocks_area: b, vertical: null}]"}}),
       "doors[0].vertical must be a boolean"},
      {doc({{"doors", "[{id: d, position: [1, 1], unlocks_area: b, vertical: yes}]"}}),
       "doors[0].vertical must be a boolean"},
      {doc({{"doors",
             "[{id: d, position: [1, 1], unlocks_area: b, vertical: 1}, "
             "{id: d, position: [1, 1], unlocks_area: b}]"}}),
       "door ids must be unique"},
      {doc({{"doors", "[{id: d, position: [1, 10.5], unlocks_area: b}]"}}),
       "doors[0].position is outside map dimensions"},
      {doc({{"doors", "[{id: d, position: [1, 1], unlocks_area: B}]"}}),
       "doors[0].unlocks_area must reference an area"},
      // 11. windows
      {doc({{"windows", "[{id: w, position: [1, 1], area: a, health: x}]"}}),
       "windows[0].health must be a number"},
      {doc({{"windows", "[{id: w, position: [1, 1], area: a, health: .inf}]"}}),
       "windows[0].health must be a finite number"},
      {doc({{"windows", "[{id: w, position: [1, 1]}]"}}), "windows[0].area must be a non-empty string"},
      {doc({{"windows", "[{id: w, position: [1, 1], area: a, health: 0.5}]"}}),
       "windows[0].health must be positive"},
      {doc({{"windows", "[{id: w, position: [1, 1], area: a, health: -1}]"}}),
       "windows[0].health must be positive"},
      {doc({{"windows",
             "[{id: w, position: [1, 1], area: a, health: 0.5}, {id: w, position: [1, 1], area: a}]"}}),
       "window ids must be unique"},
      {doc({{"windows", "[{id: w, position: [21, 1], area: zz, health: 0}]"}}),
       "windows[0].position is outside map dimensions"},
      {doc({{"windows", "[{id: w, position: [1, 1], area: zz, health: 0}]"}}),
       "windows[0].area must reference an area"},
      // 12. the mystery box
      {doc({{"mystery_box", "null"}}), "mystery_box must be a mapping"},
      {doc({{"mystery_box", "{}"}}), "mystery_box.locations must be a list"},
      {doc({{"mystery_box", "{locations: [5]}"}}), "mystery_box.locations[0] must be an [x, z] pair"},
      {doc({{"mystery_box", "{locations: [[1, 1], [30, 1], [1]]}"}}),
       "mystery_box.locations[2] must be an [x, z] pair"},
      {doc({{"mystery_box", "{locations: [[1, 1], [30, 1]]}"}}),
       "mystery_box.locations[1] is outside map dimensions"},
      // 13. the power switch
      {doc({{"power_switch", "5"}}), "power_switch must be a mapping"},
      {doc({{"power_switch", "{}"}}), "power_switch.position must be an [x, z] pair"},
      {doc({{"power_switch", "{position: [1, 11]}"}}), "power_switch.position is outside map dimensions"},
      {doc({{"power_switch", "null"}}), "(accepted)"},
      // 14. metadata members: after everything up to the power switch, before the interactives
      {doc({{"metadata", "{display_name: T}"}}), "metadata.id must be a non-empty string"},
      {doc({{"metadata", "{id: \"\", display_name: T}"}}), "metadata.id must be a non-empty string"},
      {doc({{"metadata", "{id: t}"}}), "metadata.display_name must be a non-empty string"},
      {doc({{"metadata", "{display_name: T}"}, {"power_switch", "{}"}}),
       "power_switch.position must be an [x, z] pair"},
      {doc({{"metadata", "{display_name: T}"}, {"perks", "5"}}), "metadata.id must be a non-empty string"},
      // 15. perks, then wall weapons
      {doc({{"perks", "5"}}), "perks must be a list"},
      {doc({{"perks", "[5]"}}), "perks[0] must be a mapping"},
      {doc({{"perks", "[{id: p}]"}}), "perks[0].position must be an [x, z] pair"},
      {doc({{"perks", "[{position: [30, 1]}]"}}), "perks[0].position is outside map dimensions"},
      {doc({{"perks", "[{position: [1, 1]}]"}}), "perks[0].id must be a non-empty string"},
      {doc({{"perks", "[{id: p, position: [1, 1]}, {id: p, position: [2, 1]}]"}}),
       "perks ids must be unique"},
      {doc({{"wall_weapons", "[{id: p, position: [1, 1]}, {id: p, position: [2, 1]}]"}}),
       "wall_weapons ids must be unique"},
      {doc({{"perks", "[{id: p, position: [1, 1]}]"}, {"wall_weapons", "[{position: [1, 1]}]"}}),
       "wall_weapons[0].id must be a non-empty string"},
      {doc({{"perks", "[{id: p, position: [1, 1]}]"}, {"wall_weapons", "[{id: p, position: [1, 1]}]"}}),
       "(accepted)"},
      // 15, added: perk and wall-weapon entries must have a JSON form
      {doc({{"perks", "[{id: p, position: [1, 1], price: .inf}]"}}), "perks[0].price must be a JSON value"},
      {doc({{"perks", "[{id: p, position: [1, 1], price: 99999999999999999999}]"}}),
       "perks[0].price must be a JSON value"},
      {doc({{"perks", "[{id: p, position: [1, 1], 5: x}]"}}), "perks[0] must be a JSON value"},
      {doc({{"wall_weapons", "[{id: w, position: [1, 1], extra: {list: [1, .nan]}}]"}}),
       "wall_weapons[0].extra.list[1] must be a JSON value"},
      {doc({{"perks", "[{id: p, position: [1, 1], price: .nan}, {id: p, position: [1, 1]}]"}}),
       "perks[0].price must be a JSON value"},
      // keys the format does not list are ignored at every level
      {doc({{"extra", "{anything: [1, 2]}"}, {"metadata", "{id: other, display_name: T, note: x}"}}),
       "(accepted)"},
  };
  for (const Case& c : cases) {
    // Several cases expect the same message, so a failure has to print its document to show which
    // case it was.
    SCOPED_TRACE(c.text);
    // The check does not stop the loop, so one run lists every case that went wrong, which helps
    // when a change to the reader moves several messages.
    EXPECT_EQ(first_fault(c.text), c.message);
  }
}

// Area a leaves out each optional key and area b sets them all, so one document shows the defaults
// beside the given values. The doors and windows are paired in the same way.
TEST(MapDefinitionRules, FillsRecordsAndDefaults) {
  const MapDefinition def = parse_text(doc({
      {"areas",
       "[{id: a, min: [0, 0], max: [10, 10]}, {id: b, min: [10, 0], max: [20, 10], footsteps: wood, "
       "environment_from: file, environment_value: hall, ambient: rain, ambient_volume: 0.5}]"},
      {"walls", "[{from: [2, 3], to: [2, 9]}]"},
      {"doors",
       "[{id: d1, position: [10, 5], unlocks_area: b}, {id: d2, position: [12.7, 3.2], "
       "unlocks_area: b, vertical: false}]"},
      {"windows", "[{id: w1, position: [0, 5], area: a}, {id: w2, position: [5, 0], area: a, health: 60.9}]"},
      {"mystery_box", "{locations: [[1, 1], [1, 1]]}"},
      {"perks", "[{id: p, position: [3, 3], perk: j, price: 2500}]"},
  }));
  EXPECT_EQ(def.id, "t");
  EXPECT_EQ(def.display_name, "T");
  EXPECT_EQ(def.width, 20.0);
  EXPECT_EQ(def.initial_area, "a");
  ASSERT_EQ(def.areas.size(), 2u);
  const AreaDefinition& a = def.areas[0];
  EXPECT_EQ(a.footsteps, "concrete");
  EXPECT_EQ(a.environment_from, "preset");
  EXPECT_EQ(a.environment_value, "OFF");
  // A missing ambient sound is an empty optional rather than an empty string, which the reader
  // refuses. The volume still gets its default of 1.0, so it means something only when a sound is
  // set.
  EXPECT_EQ(a.ambient, std::nullopt);
  EXPECT_EQ(a.ambient_volume, 1.0);
  EXPECT_EQ(def.areas[1].ambient, "rain");
  EXPECT_EQ(def.areas[1].maximum, (Position2D{20.0, 10.0}));
  EXPECT_EQ(def.walls[0].end, (Position2D{2.0, 9.0}));
  // d1 leaves "vertical" out and gets true; only an explicit false, as in d2, turns the door.
  EXPECT_TRUE(def.doors[0].vertical);
  EXPECT_FALSE(def.doors[1].vertical);
  // Both windows end at 60 by different ways: w1 has no health and takes the default, w2 gives
  // 60.9 and loses the fraction.
  EXPECT_EQ(def.windows[0].health, 60);
  EXPECT_EQ(def.windows[1].health, 60);     // cut toward zero
  EXPECT_EQ(def.box_locations.size(), 2u);  // duplicates kept
  EXPECT_EQ(def.power_switch, std::nullopt);
  // The kind is the name of the section the entry came from. Perks and wall weapons are both held
  // with a kind and their properties.
  EXPECT_EQ(def.perks[0].kind, "perks");
  // The entry is kept whole, with its keys in file order and its numbers unconverted: the position
  // stays [3, 3] and does not become [3.0, 3.0]. Keys the reader does not check, such as the
  // price, are kept too.
  EXPECT_EQ(tessal::utils::wire::dump(def.perks[0].properties),
            R"({"id": "p", "position": [3, 3], "perk": "j", "price": 2500})");
  EXPECT_TRUE(def.wall_weapons.empty());
  // Absent "mystery_box": no places.
  EXPECT_TRUE(parse_text(doc()).box_locations.empty());
}

// Clients depend on what this text holds, so the exact document is compared, including key order
// and number form. The input gives its sections without the optional ones for box and switch, to
// show how their absence is written.
TEST(MapDefinitionManifest, ProjectsTheDefinitionInOrderAndLeavesServerDataOut) {
  const MapDefinition def = parse_text(doc({
      {"doors", "[{id: d1, position: [10, 5], unlocks_area: b}]"},
      {"windows", "[{id: w1, position: [0, 5], area: a}]"},
      {"perks", "[{id: p, position: [10, 5], perk: q}]"},
      {"wall_weapons", "[{position: [1, 2], weapon: m14, id: ww}]"},
  }));
  const Json m = def.public_manifest();
  std::vector<std::string> keys;
  // Collecting the keys into a vector checks their order as well as their names; an added, missing
  // or moved key fails the comparison.
  for (const auto& [k, v] : m.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "id", "display_name", "dimensions", "areas", "walls",
                                            "doors", "windows", "mystery_box", "power_switch", "perks",
                                            "wall_weapons"}));
  // The door has lost "unlocks_area", the window its "area", and the initial area does not appear
  // at all: these stay on the server. The wall weapon keeps the key order of its file entry,
  // position first, because its properties are passed on unchanged. Absent parts are still
  // written, as an empty list of box places and a null power switch, so the twelve keys are there
  // for this small map too.
  EXPECT_EQ(
      tessal::utils::wire::dump_compact(m),
      R"({"version":1,"id":"t","display_name":"T","dimensions":{"width":20.0,"height":10.0},)"
      R"("areas":[{"id":"a","min":[0.0,0.0],"max":[10.0,10.0],"footsteps":"concrete",)"
      R"("environment_from":"preset","environment_value":"OFF","ambient":null,"ambient_volume":1.0},)"
      R"({"id":"b","min":[10.0,0.0],"max":[20.0,10.0],"footsteps":"concrete","environment_from":"preset",)"
      R"("environment_value":"OFF","ambient":null,"ambient_volume":1.0}],"walls":[],)"
      R"("doors":[{"id":"d1","position":[10.0,5.0],"vertical":true}],)"
      R"("windows":[{"id":"w1","position":[0.0,5.0],"health":60}],)"
      R"("mystery_box":{"locations":[]},"power_switch":null,)"
      R"("perks":[{"id":"p","position":[10,5],"perk":"q"}],)"
      R"("wall_weapons":[{"position":[1,2],"weapon":"m14","id":"ww"}]})");
  // A new document every call: changing one changes neither the next nor the definition.
  Json first = def.public_manifest();
  // One change goes into a nested perk entry and one into a top-level list, since a copy that
  // shared its inner values could pass with only the second. `m` was taken before the changes and
  // serves as the reference.
  first["perks"][0]["extra"] = 1;
  first["areas"].push_back(1);
  EXPECT_EQ(def.public_manifest(), m);
  // The perk's properties are the part handed on as they are, so they are where a shared value
  // would show in the definition.
  EXPECT_FALSE(def.perks[0].properties.contains("extra"));
}

// ---- The file loader --------------------------------------------------------------

class MapDefinitionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so the tests of this fixture do not use each other's
    // files. The directory is emptied before use, because a leftover file could make a test read
    // old content.
    dir_ = std::filesystem::temp_directory_path() /
           ("i19_defs_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    // Binary mode writes the bytes exactly as given, which the invalid UTF-8 case needs. The
    // temporary stream is closed at the end of this statement, so the file is complete when its
    // path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The counterpart of `first_fault` for files: it goes through the loader, so messages about the
  // file and its YAML can be checked as well as those of the rules.
  static std::string load_fault(const std::filesystem::path& path) {
    try {
      load_map_definition(path);
    } catch (const MapDefinitionError& e) {
      return e.what();
    }
    return "(accepted)";
  }

  std::filesystem::path dir_;
};

TEST_F(MapDefinitionFiles, LoadsAFileAndNamesItInTopLevelFaults) {
  EXPECT_EQ(load_map_definition(write("ok.yaml", doc())).id, "t");
  // An empty file is valid YAML with no mapping in it, so it fails as a definition and not as
  // invalid YAML.
  const auto empty = write("empty.yaml", "");
  EXPECT_EQ(load_fault(empty), empty.string() + " must be a mapping");
  const auto list = write("list.yaml", "- 1\n");
  EXPECT_EQ(load_fault(list), list.string() + " must be a mapping");
}

TEST_F(MapDefinitionFiles, FileAndYamlErrorsAreWrappedWithTheirCause) {
  const auto missing = dir_ / "missing.yaml";
  try {
    load_map_definition(missing);
    FAIL() << "accepted";
  } catch (const MapDefinitionError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read " + missing.string() + ": No such file or directory");
    // The system error is kept as the cause.
    const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
    // The error is caught by reference, so the object still has its full type and the cast can
    // find the nested exception beside the MapDefinitionError. Catching by value would cut that
    // part off. The assertion must stop the test here, as the next line uses the pointer.
    ASSERT_NE(nested, nullptr);
    EXPECT_THROW(nested->rethrow_nested(), std::system_error);
  }
  // The directory exists but cannot be read as a file. The system's own reason follows the path,
  // so the message differs from that of a missing file.
  EXPECT_EQ(load_fault(dir_), "cannot read " + dir_.string() + ": Is a directory");

  // Each text fails for a reason of its own: a second document, a tag, a repeated key, bytes that
  // are not UTF-8, an unclosed list, a comma where a value should start, and size. The repeated
  // key is added by hand because `doc` would replace the section instead. In the last file the
  // excess is all in a comment after a valid document, so nothing but its length can be the
  // reason.
  const std::pair<std::string, std::string> invalid[] = {
      {"two.yaml", doc() + "---\n" + doc()},
      {"tag.yaml", doc({{"extra", "!python/object x"}})},
      {"repeat.yaml", doc() + "areas: []\n"},
      {"utf8.yaml", doc({{"metadata", "{id: t, display_name: \"\xc3\x28\"}"}})},
      {"syntax.yaml", "a: [1\n"},
      {"comma.yaml", ",yy."},
      {"big.yaml", doc() + "# " + std::string(kMaxYamlFileBytes, 'x') + "\n"},
  };
  for (const auto& [name, text] : invalid) {
    SCOPED_TRACE(name);
    const auto path = write(name, text);
    const std::string fault = load_fault(path);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the prefix. What follows is the reader's own explanation; it is left
    // open here and printed on failure.
    EXPECT_EQ(fault.rfind("invalid YAML in " + path.string() + ": ", 0), 0u) << fault;
  }
}

TEST_F(MapDefinitionFiles, ANonAsciiDisplayNameIsKept) {
  // The literal is split after \xa9 because a hexadecimal escape takes in every hex digit that
  // follows: the "e" of "el" would become part of it. The two bytes c3 a9 are one letter in UTF-8
  // and must come back unchanged.
  const auto path = write("name.yaml", doc({{"metadata",
                                             "{id: t, display_name: \"Velours R\xc3\xa9"
                                             "el\"}"}}));
  EXPECT_EQ(load_map_definition(path).display_name,
            "Velours R\xc3\xa9"
            "el");
}

}  // namespace
}  // namespace game_server::maps
