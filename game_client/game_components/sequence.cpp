#include "game_client/game_components/sequence.hpp"

#include <exception>
#include <utility>

#include <spdlog/spdlog.h>

#include "tessal_core/src/support/log.hpp"

namespace game_client::game_components::sequence {

namespace {
auto sequence_log() { return tessal_core::log::get("sequence"); }
}  // namespace

MapTimers::MapTimers(tessal::core::FrameScheduler& scheduler, tessal_core::Clock& clock)
    : scheduler_(scheduler), clock_(clock) {}

MapTimers::~MapTimers() { cancel_all(); }

MapTimers::TaskId MapTimers::call_later(double seconds, std::function<void()> task) {
  // The entry forgets itself when it runs; the id is known only after
  // scheduling, so the closure reads it from a cell filled right after.
  auto id_cell = std::make_shared<TaskId>(0);
  std::weak_ptr<Shared> shared = shared_;
  const TaskId id = scheduler_.call_later(seconds, [shared, id_cell, task = std::move(task)] {
    if (auto state = shared.lock()) state->live.erase(*id_cell);
    task();
  });
  *id_cell = id;
  shared_->live.insert(id);
  return id;
}

bool MapTimers::cancel(TaskId id) {
  if (shared_->live.erase(id) == 0) return false;
  return scheduler_.cancel(id);
}

void MapTimers::cancel_all() {
  const auto ids = std::move(shared_->live);
  shared_->live.clear();
  for (TaskId id : ids) scheduler_.cancel(id);
}

std::size_t MapTimers::pending() const { return shared_->live.size(); }

Step Step::play_and_wait(std::string sound, std::function<tessal::audio::SoundChannelPtr()> start) {
  Step step;
  step.kind = Kind::play_and_wait;
  step.sound = std::move(sound);
  step.start = std::move(start);
  return step;
}

Step Step::play(std::function<tessal::audio::SoundChannelPtr()> start) {
  Step step;
  step.kind = Kind::play;
  step.start = std::move(start);
  return step;
}

Step Step::wait(double seconds) {
  Step step;
  step.kind = Kind::wait;
  step.seconds = seconds;
  return step;
}

Step Step::run(std::function<void()> action) {
  Step step;
  step.kind = Kind::run;
  step.action = std::move(action);
  return step;
}

Sequence::Sequence(MapTimers& timers, std::vector<Step> steps, std::function<void()> finish, SoundLengths lengths)
    : timers_(timers), steps_(std::move(steps)), finish_(std::move(finish)), lengths_(std::move(lengths)) {}

std::shared_ptr<Sequence> Sequence::start(MapTimers& timers, std::vector<Step> steps, std::function<void()> finish,
                                          SoundLengths lengths) {
  auto sequence = std::make_shared<Sequence>(timers, std::move(steps), std::move(finish), std::move(lengths));
  sequence->advance();
  return sequence;
}

void Sequence::advance() {
  // Runs steps until one has to wait for a later frame. The pending timer
  // entry holds the sequence alive; when it is cancelled the sequence goes.
  try {
    while (next_ < steps_.size()) {
      Step& step = steps_[next_++];
      switch (step.kind) {
        case Step::Kind::run:
          if (step.action) step.action();
          break;
        case Step::Kind::play:
          if (auto handle = step.start ? step.start() : nullptr) held_.push_back(std::move(handle));
          break;
        case Step::Kind::wait: {
          auto self = shared_from_this();
          timers_.call_later(step.seconds, [self] { self->advance(); });
          return;
        }
        case Step::Kind::play_and_wait: {
          waiting_ = step.start ? step.start() : nullptr;
          // A voice that did not start has nothing to wait for.
          if (!waiting_) break;
          std::optional<double> length = lengths_ ? lengths_(step.sound) : std::nullopt;
          const double cap = length ? *length + kVoiceWaitMarginSeconds : kUnknownLengthCapSeconds;
          const double deadline = timers_.clock().monotonic() + cap;
          auto self = shared_from_this();
          timers_.call_later(0.0, [self, deadline] { self->poll_voice(deadline); });
          return;
        }
      }
    }
  } catch (const std::exception& e) {
    sequence_log()->error("A timed sequence failed and was ended early: {}", e.what());
  }
  end();
}

void Sequence::poll_voice(double deadline) {
  if (waiting_ && waiting_->is_playing() && timers_.clock().monotonic() < deadline) {
    auto self = shared_from_this();
    timers_.call_later(0.0, [self, deadline] { self->poll_voice(deadline); });
    return;
  }
  // Ended, or held past its length: the sequence goes on either way. The
  // handle is kept until the sequence ends so nothing is cut short.
  if (waiting_) held_.push_back(std::move(waiting_));
  advance();
}

void Sequence::end() {
  if (finished_) return;
  finished_ = true;
  auto finish = std::move(finish_);
  held_.clear();
  if (finish) {
    try {
      finish();
    } catch (const std::exception& e) {
      sequence_log()->error("A timed sequence's clean-up failed: {}", e.what());
    }
  }
}

}  // namespace game_client::game_components::sequence
