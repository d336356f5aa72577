// Delays and waits of a match map, on the frame scheduler.
//
// World objects never block a thread to wait: the mystery box's spin, the
// perk machine's drinking sequence and the map's own pauses are chains of
// steps run by the owning map's timers, on the main thread, one frame at a
// time. A step that waits for a voice looks at the voice once per frame; a
// voice that never started counts as ended, and no wait lasts longer than the
// sound's length plus kVoiceWaitMarginSeconds, so a voice the engine forgot to
// end cannot hold a sequence (or the player's input) forever.
//
// MapTimers remembers every entry it scheduled and cancels them all when it is
// destroyed: the map owns one, so a destroyed map leaves nothing that runs
// later. Cancelling drops the entries' closures, which releases the voice
// handles a sequence holds: no voice of a cancelled sequence keeps playing.
//
// Threads: main thread only (the scheduler runs its entries there).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tessal/audio/sound_manager.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace game_client::game_components::sequence {

// A wait for a voice gives up this long after the sound's own length.
inline constexpr double kVoiceWaitMarginSeconds = 0.5;
// The cap of a wait whose sound's length nobody can tell: a little over the
// longest piece the packs carry (the box's spin music), so such a wait still
// ends on its own.
inline constexpr double kUnknownLengthCapSeconds = 60.0;

class MapTimers {
 public:
  using TaskId = tessal::core::FrameScheduler::TaskId;

  // `scheduler` and `clock` (the one the scheduler runs on) must outlive the timers.
  MapTimers(tessal::core::FrameScheduler& scheduler, tessal_core::Clock& clock);
  ~MapTimers();
  MapTimers(const MapTimers&) = delete;
  MapTimers& operator=(const MapTimers&) = delete;

  // Runs `task` on the first frame at least `seconds` from now (0: next frame).
  TaskId call_later(double seconds, std::function<void()> task);
  bool cancel(TaskId id);
  // Cancels every entry still pending.
  void cancel_all();
  std::size_t pending() const;
  tessal::core::FrameScheduler& scheduler() { return scheduler_; }
  tessal_core::Clock& clock() { return clock_; }

 private:
  struct Shared {
    std::set<TaskId> live;
  };
  tessal::core::FrameScheduler& scheduler_;
  tessal_core::Clock& clock_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// How long a named sound plays, when somebody knows.
using SoundLengths = std::function<std::optional<double>(std::string_view name)>;

// One step of a sequence.
struct Step {
  enum class Kind { play_and_wait, play, wait, run };
  Kind kind = Kind::run;
  // play_and_wait / play: starts the voice; the sequence holds the handle until it ends.
  std::function<tessal::audio::SoundChannelPtr()> start;
  std::string sound;  // play_and_wait: the name whose length caps the wait
  double seconds = 0.0;  // wait
  std::function<void()> action;  // run

  static Step play_and_wait(std::string sound, std::function<tessal::audio::SoundChannelPtr()> start);
  static Step play(std::function<tessal::audio::SoundChannelPtr()> start);
  static Step wait(double seconds);
  static Step run(std::function<void()> action);
};

// A chain of steps on a map's timers. `finish` runs once when the last step
// is done, and also when a step throws (the failure is logged and the rest
// skipped), so a caller's clean-up (an input lock) happens on every path but
// one: when the timers are cancelled (the map is going away) nothing runs.
class Sequence : public std::enable_shared_from_this<Sequence> {
 public:
  // Starts the first step at once (within this call).
  static std::shared_ptr<Sequence> start(MapTimers& timers, std::vector<Step> steps,
                                         std::function<void()> finish = {}, SoundLengths lengths = {});

  bool finished() const { return finished_; }

  // Internal: use start().
  Sequence(MapTimers& timers, std::vector<Step> steps, std::function<void()> finish, SoundLengths lengths);

 private:
  void advance();
  void poll_voice(double deadline);
  void end();

  MapTimers& timers_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::function<void()> finish_;
  SoundLengths lengths_;
  tessal::audio::SoundChannelPtr waiting_;
  std::vector<tessal::audio::SoundChannelPtr> held_;
  bool finished_ = false;
};

}  // namespace game_client::game_components::sequence
