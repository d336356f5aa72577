// The wave spawner: game modes, wave tables, the wave lifecycle, the cap and
// kill counting. Spawn points, spawning and relocation are in
// zombie_spawner_spawning.cpp.
#include "game_server/game_components/zombie_spawner.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

using tessal::utils::add_saturating;
using tessal::utils::to_int_saturating;

// The function-local static is created once, on the first call, so no logger is fetched during
// static initialisation.
const std::shared_ptr<spdlog::logger>& zombie_spawner_log() {
  static const auto logger = tessal_core::log::get("game_components.zombie_spawner");
  return logger;
}

// One table row, in the column order of the tables below. The last three columns are multipliers,
// so 1.0 leaves a zombie's base value as it is.
struct WaveRow {
  std::int64_t zombies;
  std::int64_t hordes;
  double interval;
  double health;
  double damage;
  double speed;
};

// The last row also seeds the generated waves. Easy wave 4 grows from {15, 2, 2.0, 0.9, 0.9, 0.9}
// into 20 zombies, 3 hordes, interval 1.84, health 1.008, damage 0.972 and speed 0.927.
constexpr WaveRow kEasyWaves[] = {
    {6, 1, 3.0, 0.8, 0.8, 0.8},
    {10, 1, 2.5, 0.9, 0.8, 0.8},
    {15, 2, 2.0, 0.9, 0.9, 0.9},
};
constexpr WaveRow kNormalWaves[] = {
    {10, 1, 2.0, 1.0, 1.0, 1.0},
    {15, 2, 1.8, 1.0, 1.0, 1.0},
    {20, 2, 1.5, 1.2, 1.1, 1.1},
    {25, 3, 1.2, 1.2, 1.2, 1.2},
};
constexpr WaveRow kHardWaves[] = {
    {15, 2, 1.5, 1.0, 1.2, 1.1},
    {20, 2, 1.2, 1.1, 1.3, 1.2},
    {30, 3, 1.0, 1.2, 1.4, 1.3},
    {35, 3, 0.8, 1.3, 1.5, 1.4},
    {40, 4, 0.7, 1.4, 1.5, 1.5},
};

// How a generated wave grows from the one before it.
constexpr std::int64_t kWaveCountStep = 5;
// The larger of step and factor wins, and they cross near 28 zombies: 20 grows to 25 by the step
// (the factor gives 23.6), while 40 grows to about 47 by the factor (the step gives 45).
constexpr double kWaveCountGrowth = 1.18;
constexpr std::int64_t kMaxHordesPerWave = 6;
constexpr double kWaveIntervalGrowth = 0.92;
constexpr double kMinWaveInterval = 0.35;
constexpr double kHealthGrowth = 1.12;
constexpr double kDamageGrowth = 1.08;
constexpr double kSpeedGrowth = 1.03;
// Limits generated waves only; table rows are used as written.
constexpr double kMaxGeneratedSpeed = 1.35;

// Scaling a started wave to its living players: half a wave more per further
// player, spawned sqrt(scale) times as often, never faster than this.
constexpr double kScalePerExtraPlayer = 0.5;
// Lower than kMinWaveInterval because it applies after player scaling: a base of 0.35 with 6
// players (scale 3.5) would give 0.187 and is held at 0.2.
constexpr double kMinScaledInterval = 0.2;

// Numbers each row from the current size, which keeps the rule that wave n sits at index n - 1.
// running_wave and start_wave index by it.
template <std::size_t N>
void append_rows(std::deque<WaveData>& waves, const WaveRow (&rows)[N]) {
  for (const auto& row : rows) {
    waves.emplace_back(static_cast<std::int64_t>(waves.size()) + 1, row.zombies, row.hordes, row.interval,
                       row.health, row.damage, row.speed);
  }
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values, so each character passes through unsigned char
  // first.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Ignores case but trims nothing: "Hard" matches, " hard" does not. The caller decides what to do
// with nullopt.
std::optional<GameMode> mode_from_text(const std::string& text) {
  const auto name = lower(text);
  if (name == "easy") return GameMode::EASY;
  if (name == "normal") return GameMode::NORMAL;
  if (name == "hard") return GameMode::HARD;
  return std::nullopt;
}

// With no default label, a compiler can warn about an enumerator left out here. The return after
// the switch serves NORMAL.
DifficultyLevel difficulty_of(GameMode mode) {
  switch (mode) {
    case GameMode::EASY:
      return DifficultyLevel::EASY;
    case GameMode::HARD:
      return DifficultyLevel::HARD;
    case GameMode::NORMAL:
      break;
  }
  return DifficultyLevel::NORMAL;
}

}  // namespace

// ---- Modes ------------------------------------------------------------------------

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

// The map lock is held across both the null check and the read, so the spawner cannot be swapped
// between them by code that takes the same lock. Nullopt means the map has no spawner.
std::optional<GameMode> match_game_mode(const Map& map) {
  auto lock_guard = map.lock();
  if (!map.zombie_spawner) return std::nullopt;
  return map.zombie_spawner->game_mode;
}

// NIGHTMARE folds into HARD. The constructors derive difficulty back from the mode, so a spawner
// built with NIGHTMARE holds HARD in both fields.
GameMode ZombieSpawner::_coerce_game_mode(DifficultyLevel level) {
  switch (level) {
    case DifficultyLevel::EASY:
      return GameMode::EASY;
    case DifficultyLevel::HARD:
    case DifficultyLevel::NIGHTMARE:
      return GameMode::HARD;
    case DifficultyLevel::NORMAL:
      break;
  }
  return GameMode::NORMAL;
}

GameMode ZombieSpawner::_coerce_game_mode(const std::string& text) {
  if (const auto mode = mode_from_text(text)) return *mode;
  zombie_spawner_log()->warn("Unknown game mode '{}'; using normal", text);
  return GameMode::NORMAL;
}

GameMode ZombieSpawner::_coerce_game_mode(const tessal::utils::Json& value) {
  // A string is unwrapped first because dump() would keep its quotes, and the quoted text would
  // match no mode name.
  if (value.is_string()) return _coerce_game_mode(value.get<std::string>());
  if (const auto mode = mode_from_text(value.dump())) return *mode;
  zombie_spawner_log()->warn("Unknown game mode {}; using normal", value.dump());
  return GameMode::NORMAL;
}

// ---- Construction -----------------------------------------------------------------

ZombieSpawner::ZombieSpawner(Map& game_map, GameMode mode, std::shared_ptr<ZombieFactory> given_factory)
    : tessal::core::GameObject(game_map.topic_bus()),
      map(game_map),
      factory(given_factory ? std::move(given_factory) : create_zombie_factory(game_map)),
      game_mode(mode),
      difficulty(difficulty_of(mode)) {
  // Chooses the table by difficulty, so it must run after the initialisers have set that field.
  _init_default_waves();
}

ZombieSpawner::ZombieSpawner(Map& game_map, const std::string& difficulty_text,
                             std::shared_ptr<ZombieFactory> given_factory)
    : ZombieSpawner(game_map, _coerce_game_mode(difficulty_text), std::move(given_factory)) {}

ZombieSpawner::ZombieSpawner(Map& game_map, DifficultyLevel level, std::shared_ptr<ZombieFactory> given_factory)
    : ZombieSpawner(game_map, _coerce_game_mode(level), std::move(given_factory)) {}

std::shared_ptr<ZombieSpawner> create_zombie_spawner(Map& game_map, const std::string& difficulty,
                                                     std::shared_ptr<ZombieFactory> factory) {
  return std::make_shared<ZombieSpawner>(game_map, difficulty, std::move(factory));
}

// Count and interval are stored twice. The base_ copies keep the unscaled values, so start_wave
// can rescale the same wave for another number of players without compounding.
WaveData::WaveData(std::int64_t number, std::int64_t count, std::int64_t hordes, double interval, double health,
                   double damage, double speed)
    : wave_number(number),
      zombie_count(count),
      horde_count(hordes),
      spawn_interval(interval),
      zombie_health_modifier(health),
      zombie_damage_modifier(damage),
      zombie_speed_modifier(speed),
      base_zombie_count(count),
      base_spawn_interval(interval) {}

// ---- Wave tables ------------------------------------------------------------------

bool ZombieSpawner::set_game_mode(GameMode mode) {
  auto lock_guard = map.lock();
  // Refuses while a wave is active, since rebuilding the table would destroy the WaveData in use.
  // On false nothing has changed.
  if (const WaveData* wave = running_wave(); wave && wave->is_active) return false;
  game_mode = mode;
  difficulty = difficulty_of(mode);
  // The old number would otherwise index the rebuilt table, which also loses every generated wave.
  current_wave = 0;
  _init_default_waves();
  return true;
}

void ZombieSpawner::_init_default_waves() {
  waves.clear();
  switch (difficulty) {
    case DifficultyLevel::EASY:
      _init_easy_waves();
      break;
    case DifficultyLevel::HARD:
    case DifficultyLevel::NIGHTMARE:
      _init_hard_waves();
      break;
    case DifficultyLevel::NORMAL:
      _init_normal_waves();
      break;
  }
}

void ZombieSpawner::_init_easy_waves() { append_rows(waves, kEasyWaves); }
void ZombieSpawner::_init_normal_waves() { append_rows(waves, kNormalWaves); }
void ZombieSpawner::_init_hard_waves() { append_rows(waves, kHardWaves); }

// Needs a table with at least one row, because each new wave is derived from the last. Does
// nothing when the wave already exists.
void ZombieSpawner::_extend_waves_to(std::int64_t wave_number) {
  while (static_cast<std::int64_t>(waves.size()) < wave_number) {
    // This reference stays valid through emplace_back because waves is a deque; a vector could
    // reallocate and leave it dangling.
    const WaveData& last = waves.back();
    // Grows from the base count, not zombie_count, so the player scaling of a started wave never
    // leaks into later ones.
    const std::int64_t count =
        std::max(add_saturating(last.base_zombie_count, kWaveCountStep),
                 to_int_saturating(static_cast<double>(last.base_zombie_count) * kWaveCountGrowth));
    waves.emplace_back(static_cast<std::int64_t>(waves.size()) + 1, count,
                       std::min(kMaxHordesPerWave, add_saturating(last.horde_count, 1)),
                       std::max(kMinWaveInterval, last.base_spawn_interval * kWaveIntervalGrowth),
                       last.zombie_health_modifier * kHealthGrowth, last.zombie_damage_modifier * kDamageGrowth,
                       std::min(kMaxGeneratedSpeed, last.zombie_speed_modifier * kSpeedGrowth));
  }
}

// ---- The cap ----------------------------------------------------------------------

std::int64_t ZombieSpawner::active_zombie_limit() const {
  const auto players = std::max<std::int64_t>(1, static_cast<std::int64_t>(player_positions.size()));
  // Extra players are clamped before the multiplication to keep the product small. No recorded
  // player counts as one.
  return std::min(MAX_ACTIVE_ZOMBIES,
                  BASE_ACTIVE_ZOMBIE_LIMIT + std::min<std::int64_t>(players - 1, MAX_ACTIVE_ZOMBIES) *
                                                 ACTIVE_ZOMBIES_PER_ADDITIONAL_PLAYER);
}

// Counts living, active zombies whose entity is on this map, whatever wave they came from, so
// leftovers of an earlier wave also use up the cap.
std::int64_t ZombieSpawner::active_zombie_count() const {
  std::int64_t count = 0;
  for (const auto& agent : factory->zombie_ais) {
    const auto zombie = agent ? agent->entity() : nullptr;
    if (zombie && zombie->active && zombie->is_alive && zombie->map == &map) ++count;
  }
  return count;
}

// ---- The wave lifecycle -----------------------------------------------------------

WaveData* ZombieSpawner::running_wave() {
  // Zero means no wave. A returned wave may still be inactive, so callers that need a running one
  // check is_active too.
  if (current_wave < 1 || current_wave > static_cast<std::int64_t>(waves.size())) return nullptr;
  return &waves[static_cast<std::size_t>(current_wave - 1)];
}

// A false return leaves the state untouched. Starting the same number again restarts that wave
// with its counters at zero.
bool ZombieSpawner::start_wave(std::int64_t wave_number) {
  auto lock_guard = map.lock();
  if (wave_number < 1) return false;
  if (spawn_points.empty()) {
    // A wave without a way in could never be cleared; the round check tries
    // again, and a door that unlocks windows lets it start.
    zombie_spawner_log()->error("Cannot start wave {} in map {}: no spawn points", wave_number,
                                map_id_text(map.id));
    return false;
  }
  _extend_waves_to(wave_number);
  current_wave = wave_number;
  WaveData& wave = waves[static_cast<std::size_t>(wave_number - 1)];
  wave.is_active = true;
  const auto players = std::max<std::size_t>(1, player_positions.size());
  // Three players give scale 2.0: normal wave 2 then has 30 zombies instead of 15, spawned every
  // 1.8 / 1.414 = 1.27 instead of 1.8.
  const double scale = 1.0 + static_cast<double>(players - 1) * kScalePerExtraPlayer;
  wave.zombie_count = to_int_saturating(static_cast<double>(wave.base_zombie_count) * scale);
  wave.spawn_interval = std::max(kMinScaledInterval, wave.base_spawn_interval / std::sqrt(scale));
  wave.zombies_spawned = 0;
  wave.zombies_killed = 0;
  wave.hordes_created = 0;
  _counted_kills.clear();
  // Lets the first stall of the new wave be logged at once, whatever the previous wave logged.
  stall_warned_at_.reset();
  return true;
}

void ZombieSpawner::update() {
  auto lock_guard = map.lock();
  if (spawn_points.empty()) return;
  for (std::size_t i = 0; i < spawn_points.size(); ++i) spawn_points[i].update(kTick);
  // Runs before the wave checks, so relocation and the spawn points' own updates go on between
  // waves and during the cooldown.
  _relocate_distant_zombie();
  WaveData* wave = running_wave();
  if (wave == nullptr || !wave->is_active) return;
  // Reached only with an active wave, so the pause set by _complete_wave is spent at the start of
  // the next wave, not between the two.
  if (current_wave_cooldown > 0) {
    current_wave_cooldown -= kTick;
    return;
  }
  // Completion depends on kills, not spawns, and is tested before the spawning switch and the cap,
  // so neither can hold back a finished wave.
  if (wave->zombies_killed >= wave->zombie_count) {
    _complete_wave(*wave);
    return;
  }
  // An administrator's /zombies_off: no new zombie until /zombies_on, and
  // the spawn timer stands still meanwhile.
  if (!map.zombies_allowed) return;
  const std::int64_t alive = active_zombie_count();
  // At the cap the spawn timer stands still as well.
  if (alive >= active_zombie_limit()) return;
  spawn_timer -= kTick;
  if (spawn_timer <= 0 && wave->zombies_spawned < wave->zombie_count) {
    const SpawnOutcome outcome = _spawn_zombie(*wave);
    // Reset after a failure too, so a failed attempt is retried after a full interval rather than
    // on the next tick.
    spawn_timer = wave->spawn_interval;
    // alive was counted before the attempt; while any zombie lives, the players still have
    // something to fight and a failure stays silent.
    if (outcome != SpawnOutcome::spawned && alive == 0) warn_stall(*wave, outcome);
  }
}

void ZombieSpawner::warn_stall(const WaveData& wave, SpawnOutcome outcome) {
  std::string reason;
  if (outcome == SpawnOutcome::no_position) {
    reason = "no spawn point found a walkable position with a route to a player";
  } else {
    // Points that only cool down are ready again within seconds: no stall.
    const bool cooling =
        std::any_of(spawn_points.begin(), spawn_points.end(), [](const SpawnPoint& p) { return p.current_cooldown > 0; });
    if (cooling) return;
    reason = "every spawn point is full";
  }
  const double now = map.clock().monotonic();
  // Repeats within kStallWarningSeconds are dropped, as the failure can recur at every spawn
  // interval.
  if (stall_warned_at_ && now - *stall_warned_at_ < kStallWarningSeconds) return;
  stall_warned_at_ = now;
  zombie_spawner_log()->warn("Wave {} of map {} owes {} zombies and none is alive, but spawning fails: {}",
                             wave.wave_number, map_id_text(map.id), wave.zombie_count - wave.zombies_spawned,
                             reason);
}

void ZombieSpawner::_complete_wave(WaveData& wave) {
  wave.is_active = false;
  current_wave_cooldown = wave_cooldown;
  // The callback runs with the wave already inactive but current_wave still set. The line after it
  // zeroes current_wave, so a wave started inside the callback would be overwritten.
  if (on_wave_complete) on_wave_complete(wave.wave_number);
  current_wave = 0;
}

void ZombieSpawner::notify_zombie_killed(const Zombie& zombie) {
  auto lock_guard = map.lock();
  // insert reports false for a serial already present, so a death notified twice counts once.
  if (!_counted_kills.insert(zombie.serial).second) return;
  if (WaveData* wave = running_wave()) wave->zombies_killed = add_saturating(wave->zombies_killed, 1);
}

void ZombieSpawner::reset_round() {
  auto lock_guard = map.lock();
  // Without a current wave, update stops spawning. The table, generated waves included, stays, and
  // start_wave resets a wave's counters when it is used again.
  current_wave = 0;
  _counted_kills.clear();
}

// Depends on the wave number alone, not the game mode: it steps up at waves 3 and 4 and stays flat
// from there.
WaveAggression ZombieSpawner::_aggression_for_wave(std::int64_t wave_number) {
  if (wave_number <= 2) return {20.0, 10.0, 5.0, 0.0};
  if (wave_number == 3) return {22.0, 15.0, 6.0, 1.0};
  return {26.0, 24.0, 9.0, 2.0};
}

}  // namespace game_server::game_components
