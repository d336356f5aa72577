// Every battle map in the tree sells only what the economy sells, at the
// economy's prices: a wall weapon or a perk machine the server would never
// sell, or a price on the wall that the server does not charge, is a fault
// players meet as a purchase that never happens or costs another sum.
#include <gtest/gtest.h>

#include <filesystem>

#include "game_server/game_components/economy.hpp"
#include "game_server/maps/definition.hpp"

namespace game_server {
namespace map_definition_prices_test {
namespace {

namespace fs = std::filesystem;

TEST(MapDefinitionPrices, EveryWallWeaponAndPerkIsSoldAtThePriceTheFileStates) {
  const fs::path folder = fs::path(TESSAL_SOURCE_DIR) / "game_server/map_definitions";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".yaml") continue;
    ++files;
    const auto definition = maps::load_map_definition(entry.path());
    struct Sale {
      const maps::InteractiveDefinition* entry;
      const char* key;
      std::optional<std::int64_t> (*price)(std::string_view);
    };
    std::vector<Sale> sales;
    for (const auto& w : definition.wall_weapons)
      sales.push_back({&w, "weapon", &game_components::economy::wall_weapon_price});
    for (const auto& p : definition.perks)
      sales.push_back({&p, "perk", &game_components::economy::perk_price});
    for (const auto& sale : sales) {
      const auto& properties = sale.entry->properties;
      SCOPED_TRACE(entry.path().filename().string() + " " + sale.entry->id);
      ASSERT_TRUE(properties.contains(sale.key) && properties[sale.key].is_string());
      const auto charged = sale.price(properties[sale.key].get<std::string>());
      ASSERT_TRUE(charged) << properties[sale.key] << " is not sold by the economy";
      if (properties.contains("price")) {
        EXPECT_EQ(properties["price"], *charged);
      }
    }
  }
  EXPECT_GT(files, 0) << "no definition under " << folder;
}

}  // namespace
}  // namespace map_definition_prices_test
}  // namespace game_server
