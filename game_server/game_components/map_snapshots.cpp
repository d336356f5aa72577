// Zombie position snapshots: the latest position of every zombie that moved,
// sent at most every half second as "move_zombies" packets that each fit
// one datagram.
//
// Sizes are measured on the wire writer's text, the very text the message
// layer sends, so a packet that passes the check is never longer on the
// wire. The writer's form is compositional (", " between list items), so a
// batch's size is the empty packet's size plus each record's size plus the
// separators; the greedy split needs each record written only once.
#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "game_server/game_components/map.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& map_snapshots_log() {
  static const auto logger = tessal_core::log::get("game_components.map");
  return logger;
}

constexpr std::size_t kItemSeparatorBytes = 2;  // ", " between two records

Json packet_of(std::vector<Json> moves) {
  Json packet = Json::object();
  packet["action"] = "move_zombies";
  packet["moves"] = Json(std::move(moves));
  return packet;
}

// Python's %r of a text, as the warning prints a name.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

void Map::queue_zombie_movement(const std::string& name, const Position& position) {
  auto lock_guard = lock();
  if (auto it = pending_index_.find(name); it != pending_index_.end()) {
    _pending_zombie_movements[it->second].second = position;
    return;
  }
  pending_index_.emplace(name, _pending_zombie_movements.size());
  _pending_zombie_movements.emplace_back(name, position);
}

void Map::discard_zombie_movement(const std::string& name) {
  auto lock_guard = lock();
  const auto it = pending_index_.find(name);
  if (it == pending_index_.end()) return;
  const std::size_t place = it->second;
  pending_index_.erase(it);
  _pending_zombie_movements.erase(_pending_zombie_movements.begin() + static_cast<std::ptrdiff_t>(place));
  for (auto& [other, index] : pending_index_) {
    if (index > place) --index;
  }
}

void Map::flush_zombie_movement_snapshots() {
  auto lock_guard = lock();
  const double now = clock_.monotonic();
  if (now < _next_zombie_movement_snapshot) return;
  _next_zombie_movement_snapshot = now + ZOMBIE_MOVEMENT_SNAPSHOT_INTERVAL;
  if (_pending_zombie_movements.empty()) return;
  std::vector<Json> records;
  records.reserve(_pending_zombie_movements.size());
  for (const auto& [name, position] : _pending_zombie_movements) {
    Json record = Json::object();
    record["name"] = name;
    record["position"] = Json::array({position.x, position.y, position.z});
    records.push_back(std::move(record));
  }
  _pending_zombie_movements.clear();
  pending_index_.clear();
  Json packets = Json::array();
  for (auto& packet : _zombie_movement_packets(records)) packets.push_back(std::move(packet));
  topic_bus().publish("server.zombie_movement_snapshots",
                      tessal::utils::Kwargs{{"_id", map_id_json(id)}, {"packets", std::move(packets)}});
}

std::vector<Json> Map::_zombie_movement_packets(const std::vector<Json>& movements) {
  static const std::size_t empty_size = tessal::utils::wire::dump(packet_of({})).size();
  std::vector<Json> packets;
  std::vector<Json> batch;
  std::size_t batch_size = empty_size;
  for (const auto& record : movements) {
    const std::size_t record_size = tessal::utils::wire::dump(record).size();
    if (empty_size + record_size > ZOMBIE_MOVEMENT_SNAPSHOT_BYTES) {
      const auto* name = record.is_object() && record.contains("name") ? &record["name"] : nullptr;
      map_snapshots_log()->warn(
          "Dropping oversized zombie movement for {}",
          name && name->is_string() ? quoted(name->get<std::string>()) : std::string("None"));
      continue;
    }
    const std::size_t grown = batch_size + (batch.empty() ? 0 : kItemSeparatorBytes) + record_size;
    if (!batch.empty() && grown > ZOMBIE_MOVEMENT_SNAPSHOT_BYTES) {
      packets.push_back(packet_of(std::move(batch)));
      batch = {};
      batch_size = empty_size;
    }
    batch_size += (batch.empty() ? 0 : kItemSeparatorBytes) + record_size;
    batch.push_back(record);
  }
  if (!batch.empty()) packets.push_back(packet_of(std::move(batch)));
  return packets;
}

}  // namespace game_server::game_components
