// A match map on test time: its own bus, fake clock, seeded generator and
// delayed-call service (pumped by the test), participants that drop what is
// sent to them, and a recorder of the topics the match publishes.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "game_server/config.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/participant.hpp"
#include "game_server/utilities/delayed_calls.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_server::testing {

using game_components::Map;
using game_components::MapServices;
using game_components::Player;
using tessal::maps::Position;

class TestParticipant final : public Participant {
 public:
  explicit TestParticipant(const std::string& nickname, bool bot = false) : Participant(nullptr) {
    set_nickname(nickname);
    is_bot = bot;
  }
  void send_data(std::uint8_t, const tessal::utils::Json&, bool) override {}
  void send_wire(std::uint8_t, const std::string&, bool) override {}
  std::string describe() const override { return "test:" + display_name(); }
};

// Every message of the listed topics, in order.
class TopicRecorder {
 public:
  TopicRecorder(tessal::utils::TopicBus& bus, const std::vector<std::string>& topics) : bus_(bus) {
    for (const auto& topic : topics) {
      ids_.push_back(bus_.subscribe(topic, [this, topic](const tessal::utils::Kwargs& kw) {
        std::lock_guard lock(mutex_);
        messages_.emplace_back(topic, kw);
      }));
    }
  }
  ~TopicRecorder() {
    for (auto id : ids_) bus_.unsubscribe(id);
  }
  std::vector<tessal::utils::Kwargs> of(const std::string& topic) const {
    std::lock_guard lock(mutex_);
    std::vector<tessal::utils::Kwargs> out;
    for (const auto& [t, kw] : messages_)
      if (t == topic) out.push_back(kw);
    return out;
  }
  std::size_t count(const std::string& topic) const { return of(topic).size(); }
  void clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  tessal::utils::TopicBus& bus_;
  mutable std::mutex mutex_;
  std::vector<tessal::utils::SubscriptionId> ids_;
  std::vector<std::pair<std::string, tessal::utils::Kwargs>> messages_;
};

// A plain match map that can be given an area table.
class TestMap : public Map {
 public:
  using Map::Map;
  using Map::set_area_table;
};

// Installs the settings a match reads (the report off) for its lifetime.
struct MatchSettings {
  MatchSettings() { config::install_for_tests(tessal::utils::Json{{"performance_debug", false}}); }
  ~MatchSettings() { config::install_for_tests(std::nullopt); }
};

struct MatchWorld {
  MatchSettings settings;
  tessal::utils::TopicBus bus;
  tessal_core::FakeClock clock;
  tessal_core::SeededRng rng{12345};
  utilities::DelayedCalls timers{clock};

  MapServices services(bool native = false) {
    MapServices s;
    s.bus = &bus;
    s.clock = &clock;
    s.with_native_map = native;
    s.rng = &rng;
    s.delayed_calls = &timers;
    return s;
  }
  // Advances the clock and runs what fell due.
  void advance(double seconds) {
    clock.advance(seconds);
    timers.run_due();
  }
};

// A participant with a player record placed in `map`.
inline std::shared_ptr<TestParticipant> join(Map& map, const std::string& nickname, Position position,
                                             bool bot = false) {
  auto channel = std::make_shared<TestParticipant>(nickname, bot);
  auto record = std::make_shared<Player>(nickname, position);
  record->is_bot = bot;
  record->map_id = map.id;
  channel->player = record;
  auto lock = map.lock();
  map.add_entity(record);
  map.players.push_back(channel);
  return channel;
}

}  // namespace game_server::testing
