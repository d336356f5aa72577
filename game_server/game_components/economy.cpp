/*
 * Looks up prices and moves a player's points, changing the given record without locking anything
 * itself. An unknown weapon or perk comes back as nullopt, so a caller can tell "not sold" from a
 * price. Spending lowers only the balance, while earning raises both the balance and the ranking
 * input, so purchases cost no ranking points.
 */
#include "game_server/game_components/economy.hpp"

#include <algorithm>

#include "game_server/game_components/players.hpp"

namespace game_server::game_components::economy {

const std::map<std::string, std::int64_t, std::less<>>& wall_weapon_prices() {
  static const std::map<std::string, std::int64_t, std::less<>> prices{
      {"m14", 500}, {"sword", 500}, {"corvane", 2000}};
  return prices;
}

const std::map<std::string, std::int64_t, std::less<>>& perk_prices() {
  static const std::map<std::string, std::int64_t, std::less<>> prices{{"j", 1500}, {"q", 3000}};
  return prices;
}

namespace {
std::optional<std::int64_t> look_up(const std::map<std::string, std::int64_t, std::less<>>& table,
                                    std::string_view key) {
  // The tables' transparent comparator lets the view be searched for without building a string.
  const auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}
}  // namespace

std::optional<std::int64_t> wall_weapon_price(std::string_view weapon) {
  return look_up(wall_weapon_prices(), weapon);
}
std::optional<std::int64_t> perk_price(std::string_view type) { return look_up(perk_prices(), type); }

bool try_spend(Player& player, std::int64_t price) {
  // A negative price would otherwise pass the balance test and add points. A price equal to the
  // balance is accepted and leaves 0.
  if (price < 0 || player.points < price) return false;
  player.points -= price;
  return true;
}

void earn(Player& player, std::int64_t amount) {
  if (amount <= 0) return;
  player.points += amount;
  player.ranking_points_earned += amount;
}

double calculate_match_ranking(std::int64_t earned_points, std::int64_t killed_zombies,
                               std::int64_t round_number, std::int64_t revived_others,
                               std::int64_t downed_times) {
  // With 5000 earned, 40 kills, round 6, 2 revives and 1 down: 5000 + 240 + 1000 - 1000 = 5240,
  // which gives 52.4. A sum of 0 or less is raised to 50.
  const std::int64_t contribution = earned_points + killed_zombies * round_number +
                                    revived_others * RANKING_REVIVE_BONUS -
                                    downed_times * RANKING_DOWN_PENALTY;
  const double quotient = static_cast<double>(contribution) / static_cast<double>(RANKING_DIVISOR);
  return std::max(static_cast<double>(RANKING_MIN_MATCH_POINTS), quotient);
}

}  // namespace game_server::game_components::economy
