// The probe's view of a running match, per session: where the session last
// stepped, which zombies it was told of and where the server last put them,
// and (when asked to fight) the shots it fires at the nearest of them.
//
// Zombies are learnt only from what the server sends: "create_object" of a
// zombie adds one, "move_zombies" moves it, "zombie_killed" removes it. Each
// created name is checked as it arrives (a new "zombie_<n>", never one seen
// before), and the largest number alive at once is kept, so a script can ask
// afterwards whether the server ever broke those rules.
//
// Fighting: at most every kShotPause the session turns to the nearest known
// zombie within range of its last step ("maps.set_facing", degrees clockwise
// from +z, the server's bearing) and fires ("maps.fire_weapon"); an empty
// magazine with a reserve left is reloaded. The server decides every hit from
// its own positions, so a shot at a stale position simply misses.
#pragma once

#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tessal/utils/pycompat.hpp"

namespace probe {

class MatchView {
 public:
  using Json = tessal::utils::Json;
  // Messages for the server, in order; the caller sends them.
  using Send = std::vector<Json>;

  // A step the session itself sent: its ground position from now on, as the
  // session believes it (a step the server refused leaves it elsewhere, and
  // the shots then leave from where the server has it).
  void sent(const Json& message) {
    if (!message.is_object() || message.value("action", "") != "maps.move_object") return;
    const auto p = message.find("position");
    if (p == message.end() || !p->is_array() || p->size() != 3 || !(*p)[0].is_number() || !(*p)[2].is_number())
      return;
    position_ = Ground{(*p)[0].get<double>(), (*p)[2].get<double>()};
  }

  // Every message the session received.
  void received(const Json& message) {
    if (!message.is_object()) return;
    const std::string action = message.value("action", "");
    if (action == "create_object" && message.value("object", "") == "zombie") {
      created(message);
    } else if (action == "move_zombies" && message.contains("moves") && message["moves"].is_array()) {
      for (const auto& move : message["moves"]) {
        if (!move.is_object() || !move.contains("name") || !move["name"].is_string()) continue;
        const auto it = alive_.find(move["name"].get<std::string>());
        if (it != alive_.end()) {
          if (const auto g = ground(move.value("position", Json()))) it->second = *g;
        }
      }
    } else if (action == "zombie_killed" && message.contains("zombie") && message["zombie"].is_string()) {
      alive_.erase(message["zombie"].get<std::string>());
    } else if (action == "weapon_state" && fight_ && message.value("weapon", "") == fight_->weapon) {
      const Json magazine = message.value("magazine", Json());
      const Json reserve = message.value("reserve", Json());
      const bool magazine_empty = magazine.is_number_integer() && magazine.get<std::int64_t>() <= 0;
      const bool reserve_empty = reserve.is_number_integer() && reserve.get<std::int64_t>() <= 0;
      empty_ = magazine_empty && !reserve_empty && !message.value("reloading", false);
      // Nothing left at all: the next weapon of the list, if any.
      if (magazine_empty && reserve_empty && !spare_.empty()) {
        fight_->weapon = spare_.front().first;
        fight_->range = spare_.front().second;
        spare_.erase(spare_.begin());
      }
    }
  }

  // Fights with the first weapon of `arms` (name, range) and moves on to the
  // next when one has no ammunition left.
  void fight(std::vector<std::pair<std::string, double>> arms) {
    if (arms.empty()) return;
    fight_ = Fight{arms.front().first, arms.front().second, 0.0, 0.0};
    spare_.assign(arms.begin() + 1, arms.end());
  }
  void cease() { fight_.reset(); }

  // What the session sends now to fight (nothing when not fighting, not yet
  // due, or no zombie is in range).
  Send due(double now) {
    Send out;
    if (!fight_ || !position_) return out;
    if (empty_ && now >= fight_->next_reload) {
      out.push_back(Json{{"action", "maps.reload_weapon"}, {"weapon", fight_->weapon}});
      fight_->next_reload = now + kReloadPause;
      fight_->next_shot = now + kReloadPause;
      empty_ = false;
      return out;
    }
    if (now < fight_->next_shot) return out;
    const auto target = nearest(fight_->range);
    if (!target) return out;
    out.push_back(Json{{"action", "maps.set_facing"}, {"theta", target->second}});
    out.push_back(Json{{"action", "maps.fire_weapon"}, {"weapon", fight_->weapon}});
    fight_->next_shot = now + kShotPause;
    ++shots_;
    return out;
  }

  // The nearest known zombie within `range` of the last step: its name and
  // bearing (degrees clockwise from +z).
  std::optional<std::pair<std::string, double>> nearest(double range) const {
    if (!position_) return std::nullopt;
    std::optional<std::pair<std::string, double>> best;
    double best_distance = range;
    for (const auto& [name, at] : alive_) {
      const double d = std::hypot(at.x - position_->x, at.z - position_->z);
      if (d > best_distance) continue;
      best_distance = d;
      best = std::make_pair(name, bearing(at));
    }
    return best;
  }

  // Faults in the zombies' names so far, the largest number alive at once,
  // how many were created.
  const std::vector<std::string>& faults() const { return faults_; }
  std::size_t peak_alive() const { return peak_; }
  std::size_t created_count() const { return seen_.size(); }
  std::size_t shots() const { return shots_; }

 private:
  struct Ground {
    double x, z;
  };
  struct Fight {
    std::string weapon;
    double range;
    double next_shot;
    double next_reload;
  };
  // Between two shots: unhurried, since the positions aimed at are up to half
  // a second old (snapshots) and a fast trigger mostly empties the magazine
  // into stale places.
  static constexpr double kShotPause = 0.3;
  // Between two reload requests: the longest reload takes about this long.
  static constexpr double kReloadPause = 2.6;

  static std::optional<Ground> ground(const Json& p) {
    if (!p.is_array() || p.size() != 3 || !p[0].is_number() || !p[2].is_number()) return std::nullopt;
    return Ground{p[0].get<double>(), p[2].get<double>()};
  }

  double bearing(const Ground& at) const {
    return tessal::utils::floor_mod(std::atan2(at.x - position_->x, at.z - position_->z) * 180.0 / M_PI, 360.0);
  }

  static bool numbered(const std::string& name) {
    static const std::string prefix = "zombie_";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
  }

  void created(const Json& message) {
    const std::string name = message.value("name", "");
    if (!numbered(name)) faults_.push_back("zombie named \"" + name + "\"");
    if (!seen_.insert(name).second) faults_.push_back("zombie " + name + " created twice");
    alive_[name] = ground(message.value("position", Json())).value_or(Ground{0, 0});
    peak_ = std::max(peak_, alive_.size());
  }

  std::optional<Ground> position_;
  std::map<std::string, Ground> alive_;
  std::set<std::string> seen_;
  std::vector<std::string> faults_;
  std::size_t peak_ = 0;
  std::size_t shots_ = 0;
  std::optional<Fight> fight_;
  std::vector<std::pair<std::string, double>> spare_;
  bool empty_ = false;
};

}  // namespace probe
