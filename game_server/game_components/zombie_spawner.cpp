#include "game_server/game_components/zombie_spawner.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = tessal_core::log::get("game_components.zombie_spawner");
  return logger;
}

// Tries for a free position around a spawn point before it waits a tick.
constexpr int kPlacementTries = 4;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

GameMode parse_game_mode(const std::string& difficulty) {
  const auto name = lower(difficulty);
  if (name == "easy") return GameMode::EASY;
  if (name == "normal") return GameMode::NORMAL;
  if (name == "hard" || name == "nightmare") return GameMode::HARD;
  log()->warn("Unknown game mode '{}'; using normal", difficulty);
  return GameMode::NORMAL;
}

std::string game_mode_name(GameMode mode) {
  switch (mode) {
    case GameMode::EASY:
      return "easy";
    case GameMode::HARD:
      return "hard";
    case GameMode::NORMAL:
      break;
  }
  return "normal";
}

bool SpawnPoint::_is_usable_position(Map& map, const tessal::maps::Position& p) const {
  if (!map.is_valid_position(p)) return false;
  if (!allowed_bounds) return true;
  const auto& b = *allowed_bounds;
  return b[0] <= p.x && p.x <= b[2] && b[1] <= p.z && p.z <= b[3];
}

ZombieSpawner::ZombieSpawner(Map& game_map, GameMode mode, std::shared_ptr<ZombieFactory> factory)
    : map_(game_map), mode_(mode), factory_(std::move(factory)) {}

std::shared_ptr<ZombieSpawner> create_zombie_spawner(Map& game_map, const std::string& difficulty,
                                                     std::shared_ptr<ZombieFactory> factory) {
  return std::make_shared<ZombieSpawner>(game_map, parse_game_mode(difficulty), std::move(factory));
}

void ZombieSpawner::update_player_positions(std::vector<tessal::maps::Position> positions) {
  player_positions_ = std::move(positions);
}

void ZombieSpawner::add_spawn_point(const tessal::maps::Position& position, double radius, double cooldown,
                                    int max_active, std::optional<SpawnBounds> allowed_bounds) {
  SpawnPoint point;
  point.position = position;
  point.radius = radius;
  point.cooldown = cooldown;
  point.max_active = max_active;
  point.allowed_bounds = allowed_bounds;
  spawn_points.push_back(std::move(point));
}

int ZombieSpawner::wave_size(std::int64_t wave_number) const {
  const double base = kBaseWaveZombies + static_cast<double>(wave_number) * kZombiesPerWave;
  // The game mode scales the wave: easy 0.75, normal 1, hard 1.5.
  const double scale = mode_ == GameMode::EASY ? 0.75 : mode_ == GameMode::HARD ? 1.5 : 1.0;
  return std::max(1, static_cast<int>(std::ceil(base * scale)));
}

bool ZombieSpawner::start_wave(std::int64_t wave_number) {
  if (wave_number < 1) return false;
  current_wave = wave_number;
  wave_active_ = true;
  wave_total_ = wave_size(wave_number);
  wave_spawned_ = 0;
  wave_killed_ = 0;
  wave_cooldown_ = 0.0;
  _counted_kills.clear();
  return true;
}

void ZombieSpawner::notify_zombie_killed(const Zombie& zombie) {
  if (current_wave < 1 || !wave_active_) return;
  if (!_counted_kills.insert(zombie.name).second) return;
  ++wave_killed_;
}

bool ZombieSpawner::spawn_one() {
  if (spawn_points.empty()) return false;
  for (std::size_t n = 0; n < spawn_points.size(); ++n) {
    auto& point = spawn_points[(next_point_ + n) % spawn_points.size()];
    std::erase_if(point.active, [](const std::weak_ptr<Zombie>& w) {
      auto z = w.lock();
      return !z || !z->is_alive || !z->active;
    });
    if (point.current_cooldown > 0 || static_cast<int>(point.active.size()) >= point.max_active) continue;
    for (int attempt = 0; attempt < kPlacementTries; ++attempt) {
      tessal::maps::Position p = point.position;
      if (attempt > 0) {
        const double angle = map_.rng().uniform(0.0, 2.0 * std::numbers::pi);
        const double r = map_.rng().uniform(0.0, point.radius);
        p.x += r * std::cos(angle);
        p.z += r * std::sin(angle);
      }
      if (!point._is_usable_position(map_, p)) continue;
      auto zombie = factory_->create_zombie(p);
      point.active.push_back(zombie);
      point.current_cooldown = point.cooldown;
      next_point_ = (next_point_ + n + 1) % spawn_points.size();
      return true;
    }
  }
  return false;
}

void ZombieSpawner::update() {
  for (auto& point : spawn_points) {
    if (point.current_cooldown > 0) point.current_cooldown = std::max(0.0, point.current_cooldown - kTick);
  }
  if (wave_cooldown_ > 0) wave_cooldown_ = std::max(0.0, wave_cooldown_ - kTick);
  if (current_wave < 1 || !wave_active_) return;
  if (wave_killed_ >= wave_total_) {
    const auto finished = current_wave;
    wave_active_ = false;
    wave_cooldown_ = kWaveCooldown;
    if (on_wave_complete) on_wave_complete(finished);
    current_wave = 0;
    return;
  }
  if (wave_spawned_ >= wave_total_) return;
  std::size_t up = 0;
  for (const auto& zombie : factory_->zombie_entities) {
    if (zombie && zombie->is_alive && zombie->active) ++up;
  }
  if (up >= static_cast<std::size_t>(kMaxActiveZombies)) return;
  if (spawn_one()) ++wave_spawned_;
}

}  // namespace game_server::game_components
