// Server-driven objects: players, ammunition pick-ups and zombies created
// from the server's records, looked up by name, moved by its movement
// messages and snapshots; and the administrator's zombie debug dump.
//
// A record with a missing or mistyped key, a position that is not three
// finite numbers, or an unknown character creates and moves nothing; it is
// reported by one warning per kRecordWarningSeconds (the others counted), so
// a faulty server cannot flood the log.
#include <cmath>
#include <cstdio>

#include "game_client/client.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/entities/interactive/item.hpp"
#include "game_client/game_components/entities/static/window.hpp"
#include "game_client/game_components/entities/weapons/create_weapon.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"

#include <spdlog/spdlog.h>

namespace game_client::game_components::maps {

namespace {

// Malformed object records are reported at most this often.
constexpr double kRecordWarningSeconds = 10.0;
// The reserve the server gives a new pistol.
constexpr std::int64_t kPistolReserve = 80;
// The server puts a zombie that comes in through a window anywhere within
// this many units of it (its spawn radius), not on the window's own place:
// a new zombie this near a window broke in through the nearest one.
constexpr double kWindowEntryReach = 5.0;

// std::tolower is undefined for negative values other than EOF, and a plain char holding a
// non-ASCII byte can be negative, hence the cast to unsigned char first.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Three finite numbers, or nothing.
std::optional<Position3D> position_of(const Json& value) {
  // Callers pass a null default for an absent key, so a missing position fails here exactly like a
  // list of the wrong length.
  if (!value.is_array() || value.size() != 3) return std::nullopt;
  double v[3];
  for (std::size_t i = 0; i < 3; ++i) {
    if (!value[i].is_number()) return std::nullopt;
    v[i] = value[i].get<double>();
    // A NaN would make every later distance comparison false, so it is stopped before it can reach
    // an entity.
    if (!std::isfinite(v[i])) return std::nullopt;
  }
  return Position3D{v[0], v[1], v[2]};
}

// The pointer refers into the record itself and holds only while that record lives unchanged. Null
// means the key is absent; a key present with a JSON null still gives a pointer.
const Json* key(const Json& record, const char* name) {
  const auto it = record.find(name);
  return it == record.end() ? nullptr : &*it;
}

// A JSON null or a number gives nothing, while an empty string counts as text and is returned.
std::optional<std::string> text_key(const Json& record, const char* name) {
  const Json* value = key(record, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// An integer key: absent gives the fallback, anything but an integer nothing.
std::optional<std::int64_t> int_key(const Json& record, const char* name, std::int64_t fallback) {
  const Json* value = key(record, name);
  if (value == nullptr) return fallback;
  // An explicit null or a fractional form such as 60.0 is present but not an integer, so it gives
  // nothing and not the fallback. Callers can thus tell a faulty key from an omitted one.
  if (!value->is_number_integer()) return std::nullopt;
  return value->get<std::int64_t>();
}

}  // namespace

// The interval runs from the last warning written, not from the last fault, so a steady stream of
// faults still logs. With a warning at 100 s, faults at 101 s and 105 s are only counted, and one
// at 112 s is logged with "2 more"; the reasons of the counted ones are not kept.
void GameMap::warn_record(const std::string& why) {
  const double now = monotonic_seconds();
  if (now - record_warning_at_ < kRecordWarningSeconds) {
    ++records_suppressed_;
    return;
  }
  if (records_suppressed_ > 0) {
    log()->warn("Ignoring malformed object record: {} ({} more since the last warning)", why, records_suppressed_);
  } else {
    log()->warn("Ignoring malformed object record: {}", why);
  }
  record_warning_at_ = now;
  records_suppressed_ = 0;
}

// The first source that has a name wins: the injected one, then the session's player, then the
// configured username, and an empty string without a configuration. create_object_data uses the
// result to decide which player record becomes the local player.
std::string GameMap::own_name() const {
  if (own_name_source) return own_name_source();
  if (const auto session = client::current(); session && session->player_name) return *session->player_name;
  if (!configuration::has_app()) return {};
  return configuration::app()["settings"].get_string("username", "");
}

// ---- Lookups ------------------------------------------------------------

std::shared_ptr<entities::Player> GameMap::get_object(const std::string& name) {
  // Player names match regardless of case, so "Ana" and "ana" are one player here. Both sides are
  // lowered, and entries that are not Player records are passed over.
  const std::string wanted = lower(name);
  for (const auto& entity : get_players()) {
    auto record = std::dynamic_pointer_cast<entities::Player>(entity);
    if (record && lower(record->name) == wanted) return record;
  }
  return nullptr;
}

std::shared_ptr<entities::Zombie> GameMap::get_enemy(const std::string& name) {
  const auto list = get_entities_by_tag("enemy");
  for (const auto& entity : *list) {
    // Unlike players, zombies match by exact case. The first entity with the name settles the
    // search, and the result is null if it is not a Zombie.
    if (entity->name == name) return std::dynamic_pointer_cast<entities::Zombie>(entity);
  }
  return nullptr;
}

// ---- Creation -----------------------------------------------------------

void GameMap::create_object(const Kwargs& kwargs) { create_object_data(kwargs.get_json("data")); }

void GameMap::create_object_data(const Json& data) {
  if (!data.is_object()) return warn_record("create_object without a record");
  // A text 'type' is required of every record, including zombies, although those are recognised by
  // their 'object' key further down.
  const auto type = text_key(data, "type");
  if (!type) return warn_record("create_object without a text 'type'");
  // Parsed once for all kinds but checked inside each branch, so a record of a kind that is not
  // handled here passes without a warning even if it has no position.
  const auto position = position_of(data.value("position", Json()));

  if (*type == "player") {
    const auto name = text_key(data, "name");
    const auto health = int_key(data, "health", 60);
    // The range test must precede the narrowing casts to int below. An absent health has already
    // become 60, so only a mistyped or out-of-range one is refused.
    if (!name || !position || !health || *health < INT32_MIN || *health > INT32_MAX) {
      return warn_record("player record with a missing or mistyped name, position or health");
    }
    // A repeated record for a known player changes nothing: health, weapons and place stay as they
    // are.
    if (get_object(*name)) return;
    const Json* character = key(data, "character");
    // A null character is treated as an absent one; only another non-text type is an error.
    if (character != nullptr && !character->is_null() && !character->is_string()) {
      return warn_record("player record with a mistyped character");
    }
    const bool has_character = character != nullptr && character->is_string();
    // This comparison is case-sensitive, unlike the lookup above. The local player must come with
    // a character, whereas another player without one falls back to "Brodie".
    if (*name == own_name()) {
      if (!has_character) return warn_record("local player record without a character");
      auto record = entities::create_character(character->get<std::string>(), static_cast<int>(*health), this, *position);
      if (!record) return warn_record("unknown character " + character->get<std::string>());
      record->name = *name;
      record->weapons.push_back(entities::weapons::create_weapon("manualWeapon"));
      auto pistol = std::dynamic_pointer_cast<entities::weapons::Weapon>(entities::weapons::create_weapon("m1911"));
      if (pistol) {
        const Json* profile = weapon_profile("m1911");
        // Without a stored profile an empty object is applied, so the call is made either way.
        pistol->apply_server_profile(profile != nullptr ? *profile : Json::object());
        // Set after the profile, so that this reserve stands whatever the profile did to the
        // count, and before the saved state, which may replace it.
        pistol->count = kPistolReserve;
        const Json states = data.value("weapon_states", Json::object());
        // Calling value() on JSON that is not an object throws, so a mistyped 'weapon_states' is
        // replaced by an empty state first.
        const Json state = states.is_object() ? states.value("m1911", Json::object()) : Json::object();
        if (state.is_object()) {
          // Each number overrides on its own: a state of {"magazine": 5} sets charged to 5 and
          // leaves the reserve at 80. Values that are not integers are skipped without a warning.
          if (const auto m = state.find("magazine"); m != state.end() && m->is_number_integer()) pistol->charged = *m;
          if (const auto r = state.find("reserve"); r != state.end() && r->is_number_integer()) pistol->count = *r;
        }
        record->weapons.push_back(pistol);
      }
      record->head_relative = true;
      // The record is handed over only once its name, weapons and flag are set.
      spawn_local_player(record);
      return;
    }
    const std::string class_name = has_character ? character->get<std::string>() : "Brodie";
    auto record = entities::create_character(class_name, static_cast<int>(*health), this, *position);
    if (!record) return warn_record("unknown character " + class_name);
    connect_ = sound_manager->play("connect", 1.0, std::string("ui"));
    record->name = *name;
    spawn_player(record);
    return;
  }

  if (*type == "ammo") {
    const auto weapon = text_key(data, "weapon");
    const auto value = int_key(data, "value", 0);
    // The separate key test is needed because int_key turns an absent value into 0, which would
    // otherwise pass as valid.
    if (!weapon || !position || !key(data, "value") || !value || *value < INT32_MIN || *value > INT32_MAX) {
      return warn_record("ammunition record with a missing or mistyped weapon, value or position");
    }
    auto item = std::make_shared<entities::interactive::Item>(*weapon, *weapon, static_cast<int>(*value), *position);
    // The map is given x and z, the ground plane; y is the height. The pick-up test in update()
    // compares the same two coordinates.
    add_object(item, {position->x, position->z});
    return;
  }

  if (text_key(data, "object") == std::optional<std::string>("zombie")) {
    const auto name = text_key(data, "name");
    if (!name || !position) return warn_record("zombie record with a missing or mistyped name or position");
    // move_zombie_data asks again on each movement of an unknown zombie, so several records for
    // one name may arrive; only the first creates anything.
    if (get_enemy(*name)) return;
    std::shared_ptr<entities::static_entities::Window> window;
    // The reach is the starting limit and shrinks to each accepted window's distance. For a zombie
    // at (10, 10), a window at (13, 14) is 5 away and accepted, one at (10, 12) then replaces it
    // at 2, and one at (10, 13) is passed over. On a tie the later window wins.
    double nearest = kWindowEntryReach;
    const auto windows = get_entities_by_tag("window");
    for (const auto& entity : *windows) {
      const double d = std::hypot(entity->position.x - position->x, entity->position.z - position->z);
      if (d > nearest) continue;
      if (auto w = std::dynamic_pointer_cast<entities::static_entities::Window>(entity)) {
        window = w;
        nearest = d;
      }
    }
    auto zombie = std::make_shared<entities::Zombie>(*name, 60, *position, this);
    if (window) window->opened();
    spawn_enemy(zombie);
    return;
  }
  // Another kind of object: not the client's concern.
}

// ---- Movement -------------------------------------------------------------

void GameMap::_move_object(const Kwargs& kwargs) { move_object_data(kwargs.get_json("data")); }

void GameMap::move_object_data(const Json& data) {
  if (!data.is_object()) return warn_record("move_object without a record");
  const auto name = text_key(data, "name");
  const auto position = position_of(data.value("position", Json()));
  if (!name || !position) return warn_record("move_object with a missing or mistyped name or position");
  const auto record = get_object(*name);
  // A movement for an unknown player is dropped silently; only zombies are asked for.
  if (!record) return;
  move_entity(record, *position);
  // The one operation a movement may name.
  if (text_key(data, "function") == std::optional<std::string>("step")) record->step();
}

void GameMap::move_zombie(const Kwargs& kwargs) { move_zombie_data(kwargs.get_json("data")); }

void GameMap::move_zombie_data(const Json& data) {
  if (!data.is_object()) return warn_record("move_zombie without a record");
  const auto name = text_key(data, "name");
  const auto position = position_of(data.value("position", Json()));
  if (!name || !position) return warn_record("move_zombie with a missing or mistyped name or position");
  const auto zombie = get_enemy(*name);
  if (!zombie) {
    ask_for_zombie(*name);
    return;
  }
  // The position goes to the zombie itself and not through move_entity, which is what players use.
  zombie->set_network_position(*position);
}

void GameMap::move_zombies(const Kwargs& kwargs) { move_zombies_data(kwargs.get_json("data")); }

void GameMap::move_zombies_data(const Json& data) {
  if (!data.is_object()) return warn_record("move_zombies without a record");
  // An absent 'moves' counts as an empty snapshot and gives no warning.
  const Json moves = data.value("moves", Json::array());
  if (!moves.is_array()) return warn_record("move_zombies with a mistyped 'moves'");
  for (const Json& entry : moves) {
    if (!entry.is_object()) {
      warn_record("snapshot entry that is not a record");
      // A faulty entry costs only itself; the rest of the snapshot is still applied.
      continue;
    }
    const auto it = entry.find("position");
    if (!text_key(entry, "name") || it == entry.end() || it->is_null()) {
      warn_record("snapshot entry without a text name or a position");
      continue;
    }
    // Only presence was tested so far; move_zombie_data checks the three coordinates and asks for
    // the zombie if it is unknown.
    move_zombie_data(Json{{"name", entry["name"]}, {"position", *it}, {"function", "step"}});
  }
}

void GameMap::ask_for_zombie(const std::string& name) {
  send_action(Json{{"action", "maps.ask_for_zombie"}, {"name", name}});
}

void GameMap::is_surrounded() { send_action(Json{{"action", "maps.is_surrounded"}}); }

// ---- Debug dump -------------------------------------------------------------

void GameMap::debug_zombies(const Kwargs& /*kwargs*/) {
  const auto list = get_entities_by_tag("enemy");
  std::string text = "CLIENT ZOMBIE STATE: " + std::to_string(list->size()) + " zombies\n";
  for (const auto& entity : *list) {
    // An enemy that is not a LivingEntity gives null here and is listed with HP=0 and
    // Active=False.
    const auto* living = dynamic_cast<const tessal::maps::LivingEntity*>(entity.get());
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%.2f, %.2f", entity->position.x, entity->position.y);
    text += " - " + entity->name + ": Pos=(" + numbers + "), HP=" +
            (living != nullptr ? std::to_string(living->health) : std::string("0")) +
            ", Active=" + (living != nullptr && living->is_alive ? "True" : "False") + "\n";
  }
  log()->info("{}", text);
  const auto publish = [this](const std::string& piece) {
    // The map itself listens to "chat-box", so the dump comes back through its own chat handler.
    topic_bus().publish("chat-box", Kwargs{{"msg", piece}, {"_sound", false}});
  };
  if (text.size() <= kDebugDumpPieceChars) {
    publish(text);
    return;
  }
  std::string piece;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // Pieces are cut only at line breaks, so no zombie's entry is split. Were the limit 100, a
    // piece of 90 and a line of 10 would make 101 with the break, so the piece goes out first.
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Counting the line's break keeps every piece within the limit.
    if (!piece.empty() && piece.size() + line.size() + 1 > kDebugDumpPieceChars) {
      publish(piece);
      piece.clear();
    }
    piece += line + "\n";
    // Tested after the append, so the text behind the last break is not lost.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The loop publishes a piece only when the next line would overflow it, so the last one is still
  // waiting here.
  if (!piece.empty()) publish(piece);
}

}  // namespace game_client::game_components::maps
