// The harness's run: the client started in this process, the script's steps
// driven once per frame, and the evidence written when it ends.
#include "game_client/testing/harness.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "game_client/client.hpp"
#include "game_client/client/sign_in.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/configuration/ini.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"
#include "game_client/game_components/menus/server_list.hpp"
#include "game_client/input/manager.hpp"
#include "game_client/logger.hpp"
#include "game_client/offline_server.hpp"
#include "game_client/paths.hpp"
#include "game_client/sound.hpp"
#include "game_client/startup.hpp"
#include "game_client/update/gui.hpp"
#include "game_client/update/update.hpp"
#include "game_client/testing/harness_keys.hpp"
#include "game_client/testing/harness_logs.hpp"
#include "game_client/testing/observing_engine.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal_core/src/audio/outputs.hpp"
#include "tessal_core/tests/platform/support/virtual_pad.hpp"

namespace game_client::testing {

namespace {

using harness_keys::Chord;
using harness_keys::chord;
using harness_keys::is_walking_key;
using harness_keys::kNoKey;
using harness_keys::modifier_codes;
using harness_keys::on_the_place;
using harness_keys::parse_place;
using harness_keys::parse_walking_key;
using harness_keys::Place;
using harness_keys::step_key_toward;
using harness_keys::trim;
using harness_keys::WalkingKey;

// 48 kHz stereo at 60 frames per second.
constexpr int kSampleRate = 48000;
constexpr int kFramesPerSecond = 60;
constexpr std::size_t kAudioFramesPerFrame = kSampleRate / kFramesPerSecond;
// Below this peak a frame counts as silent (about -80 dBFS).
constexpr float kSilencePeak = 1e-4F;
// How long a settings check waits for a write still on its way: a flush on a
// busy disk takes seconds, never this long.
constexpr auto kSettingsWriteWait = std::chrono::seconds(30);

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A stick's -1..1, or a trigger's 0..1, as the virtual device's signed
// 16-bit reading (a virtual trigger rests at the reading's minimum).
std::int16_t axis_reading(SDL_GameControllerAxis axis, double value) {
  if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
    return static_cast<std::int16_t>(std::lround(-32768.0 + std::clamp(value, 0.0, 1.0) * 65535.0));
  }
  const double clamped = std::clamp(value, -1.0, 1.0);
  return static_cast<std::int16_t>(std::lround(clamped * (clamped < 0 ? 32768.0 : 32767.0)));
}

// The child's own /proc record of its argument vector.
std::string read_cmdline(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// How long a spawned child may take to finish its exec. posix_spawn returns
// as soon as the kernel has replaced the child's memory, a moment before the
// new image's argument vector is set up; a child caught in that moment (on a
// loaded machine) shows no arguments yet.
constexpr auto kExecSettleTime = std::chrono::seconds(2);

// The running offline server child's argument vector, joined by spaces;
// empty when none runs.
std::string child_arguments() {
  const auto pid = sidecar().pid();
  if (!pid) return {};
  std::string args = read_cmdline(*pid);
  const auto give_up = std::chrono::steady_clock::now() + kExecSettleTime;
  while (args.empty() && sidecar().is_running() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    args = read_cmdline(*pid);
  }
  while (!args.empty() && args.back() == '\0') args.pop_back();
  std::replace(args.begin(), args.end(), '\0', ' ');
  return args;
}

// Typed text as the platform delivers it: one text event per character
// (code point), as a keyboard with an input method would.
void push_text(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    length = std::min(length, text.size() - i);
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    text.copy(event.text.text, length, i);
    SDL_PushEvent(&event);
    i += length;
  }
}

// A key event carrying the modifiers held at that moment, as a keyboard's do.
void push_key(SDL_Keycode code, bool down, Uint16 mods = KMOD_NONE) {
  SDL_SetModState(static_cast<SDL_Keymod>(mods));
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = code;
  event.key.keysym.scancode = SDL_GetScancodeFromKey(code);
  event.key.keysym.mod = mods;
  SDL_PushEvent(&event);
}

// One run's state, driven once per frame from an update hook.
class Runner {
 public:
  Runner(const HarnessOptions& options, const std::vector<Step>& script, ObservingEngine& engine,
         tessal_core::audio::OfflineOutput* output, const tessal_core::Clock& clock)
      : script_(script),
        engine_(engine),
        output_(output),
        clock_(clock),
        transcript_(evidence_dir(options) / "speech.log"),
        sound_(evidence_dir(options) / "sound.wav", 2, kSampleRate,
               options.recording_limit_bytes.value_or(tessal_core::audio::kWavMaxDataBytes)),
        cap_(options.default_cap) {}

  void frame() {
    ++frame_;
    engine_.set_frame(frame_);
    frame_ms_.push_back(ms_now());
    published_frame_.store(frame_);
    if (output_ != nullptr) {
      // The render goes to the file as it comes: a run of any length keeps
      // one frame's block in memory.
      output_->render_into(block_.data(), kAudioFramesPerFrame);
      float peak = 0.0F;
      for (float s : block_) peak = std::max(peak, std::fabs(s));
      last_peak_ = peak;
      record_block();
    }
    log_input();
    log_evidence();
    // Keys pressed last frame go up now: a key down and up in one batch is
    // never held, so gameplay input would not see it at all.
    for (const auto& c : keys_down_) {
      push_key(c.code, false, held_mods_ | c.mods);
      for (const auto code : modifier_codes(c.mods & ~held_mods_)) push_key(code, false, held_mods_);
    }
    keys_down_.clear();
    if (done_) return;
    while (next_ < script_.size()) {
      if (!advance(script_[next_])) return;
      const auto& done = script_[next_];
      step_log_.push_back(std::to_string(done.line) + '\t' + done.verb + '\t' + done.what + '\t' +
                          std::to_string(frame_) + '\t' + std::to_string(std::llround(frame_ms(frame_))));
      ++next_;
      waited_ = 0;
      idle_since_ = 0;
      sounds_checked_ = sounds_seen_;
    }
    finish();
  }

  // The script waits for the client to end on its own (a signal, its own
  // quit): an end there is the script's end.
  bool at_expected_stop() const {
    return next_ < script_.size() && script_[next_].verb == "wait" && script_[next_].what == "stop";
  }

  void fail(const std::string& reason) {
    failures_.push_back(reason);
    finish();
  }

  void finish() {
    done_ = true;
    vadavoru::gamecontroller().running.store(false);
  }

  Report report() const {
    Report r;
    r.failures = failures_;
    if (!done_ && failures_.empty() && !at_expected_stop()) {
      r.failures.push_back("the client stopped before the script ended");
    }
    r.ok = r.failures.empty();
    r.frames = frame_;
    return r;
  }

  // Completes the run's sound.wav; false with `error` when it could not be written.
  bool close_sound(std::string& error) { return sound_.close(error); }
  const std::vector<std::string>& notes() const { return notes_; }
  // Milliseconds since the first frame, on the run's clock (any thread).
  double ms_now() const { return (clock_.monotonic() - started_) * 1000.0; }
  // A request the session sends (any thread).
  void sent(const client::MessageType& message) { requests_.add(published_frame_.load(), ms_now(), message); }
  const RequestLog& requests() const { return requests_; }
  // A message the session hands its handlers (its thread).
  void received(const client::MessageType& message) { received_.add(published_frame_.load(), ms_now(), message); }
  const RequestLog& received_messages() const { return received_; }
  // Each completed step: its line, verb, what, frame and milliseconds.
  const std::vector<std::string>& step_log() const { return step_log_; }
  // The milliseconds of a frame's start (0 before the first).
  double frame_ms(std::uint64_t frame) const {
    return frame >= 1 && frame <= frame_ms_.size() ? frame_ms_[frame - 1] : 0.0;
  }
  const std::vector<std::string>& input_log() const { return input_log_; }

  // The pad goes before SDL does.
  void release_pad() { pad_.reset(); }

  // Every transcript line with the frame it appeared in ("frame<TAB>text").
  const std::vector<std::string>& timed_speech() const { return timed_speech_; }
  // Every rumble the virtual controller received ("frame<TAB>low<TAB>high",
  // strengths 0..1; a rumble's end arrives as 0 and 0).
  const std::vector<std::string>& rumble_log() const { return rumble_log_; }
  // Frames in which a session to a server existed, and in which an offline
  // server child ran: a run that must stay off the network expects 0 and 0.
  std::uint64_t session_frames() const { return session_frames_; }
  std::uint64_t child_frames() const { return child_frames_; }

 private:
  // True when the step is complete.
  bool advance(const Step& step) {
    const std::string where = "line " + std::to_string(step.line) + ": ";
    if (step.verb == "cap") {
      cap_ = std::stoi(step.what);
      return true;
    }
    if (step.verb == "key") {
      tap(*chord(step.what));
      return true;
    }
    if (step.verb == "hold") {
      const auto c = *chord(step.what);
      for (const auto code : modifier_codes(c.mods & ~held_mods_)) push_key(code, true, held_mods_ | c.mods);
      held_mods_ |= c.mods;
      push_key(c.code, true, held_mods_);
      return true;
    }
    if (step.verb == "release") {
      const auto c = *chord(step.what);
      push_key(c.code, false, held_mods_);
      held_mods_ &= static_cast<Uint16>(~c.mods);
      for (const auto code : modifier_codes(c.mods)) push_key(code, false, held_mods_);
      return true;
    }
    if (step.verb == "repeat") {
      Step condition = step;
      condition.verb = "wait";
      condition.what = step.until;
      if (holds(condition)) return true;
      if (waited_ % static_cast<std::uint64_t>(step.every) == 0) {
        const auto key = repeat_key(step.keys[(waited_ / static_cast<std::uint64_t>(step.every)) % step.keys.size()]);
        if (key) tap(*key);
      }
      if (++waited_ > static_cast<std::uint64_t>(cap_)) {
        fail(where + "no " + step.until + " " + step.argument + " within " + std::to_string(cap_) + " frames of " +
             step.what);
      }
      return false;
    }
    if (step.verb == "pad") return pad_step(step, where);
    if (step.verb == "type") {
      push_text(step.argument);
      return true;
    }
    if (step.verb == "touch") {
      std::ofstream(step.argument).flush();
      if (!std::filesystem::exists(step.argument)) fail(where + "cannot create " + step.argument);
      return !done_;
    }
    if (step.verb == "raise") {
      ++next_;  // the step is done once it has thrown
      throw std::runtime_error(step.what + (step.argument.empty() ? "" : " " + step.argument));
    }
    if (step.verb == "quit") {
      SDL_Event event{};
      event.type = SDL_QUIT;
      SDL_PushEvent(&event);
      return true;
    }
    if (step.verb == "expect") {
      if (!holds(step)) fail(where + "expected " + step.what + " " + step.argument + ", found " + observed(step));
      return !done_;
    }
    // wait
    if (holds(step)) return true;
    if (++waited_ > static_cast<std::uint64_t>(cap_)) fail(where + "no " + step.what + " " + step.argument + " within " + std::to_string(cap_) +
                               " frames (last: " + observed(step) + ")");
    return false;
  }

  // The frame's block into sound.wav while the file has room for it. A run
  // that outlasts one WAV file (some 670,000 frames: a stepped run going as
  // fast as the machine while it waits for something outside its clock) keeps
  // a whole file of its first frames; the recording ends there, and the run
  // goes on.
  void record_block() {
    if (recording_ended_) return;
    if (sound_.room() >= block_.size()) {
      sound_.append(block_.data(), block_.size());
      return;
    }
    recording_ended_ = true;
    std::string error;
    if (sound_.close(error)) {
      notes_.push_back("sound.wav ends after frame " + std::to_string(frame_ - 1) +
                       ": one WAV file holds no more, so the rest of the run was not recorded");
    }
  }

  // A repeat's key as pressed now: a walking key becomes the step toward its
  // target, or nothing; a pause is nothing.
  std::optional<Chord> repeat_key(const std::string& name) {
    if (name == kNoKey) return std::nullopt;
    if (!is_walking_key(name)) return chord(name);
    auto known = walking_keys_.find(name);
    if (known == walking_keys_.end()) known = walking_keys_.emplace(name, *parse_walking_key(name)).first;
    const WalkingKey& key = known->second;
    const auto listener = engine_.listener();
    if (!listener) return std::nullopt;
    std::optional<Place> target = key.place;
    if (key.sound) {
      if (const auto heard = engine_.last_3d_play(*key.sound)) target = Place{heard->x, heard->z};
    }
    if (!target || on_the_place(*listener, *target)) return std::nullopt;
    return chord(key.modifiers + step_key_toward(*listener, *target));
  }

  // Key down now (its modifiers first, unless held already), up next frame.
  void tap(const Chord& c) {
    for (const auto code : modifier_codes(c.mods & ~held_mods_)) push_key(code, true, held_mods_ | c.mods);
    push_key(c.code, true, held_mods_ | c.mods);
    keys_down_.push_back(c);
  }

  bool pad_step(const Step& step, const std::string& where) {
    if (step.what == "attach") {
      try {
        pad_ = std::make_unique<tessal_test::VirtualPad>(step.argument.empty() ? "Harness Pad" : step.argument.c_str());
      } catch (const std::exception& e) {
        fail(where + "no virtual controller: " + e.what());
      }
      rumbles_seen_ = 0;
      return !done_;
    }
    if (!pad_) {
      fail(where + "no controller is attached");
      return false;
    }
    std::istringstream words(step.argument);
    std::string name;
    words >> name;
    if (step.what == "detach") {
      pad_.reset();
    } else if (step.what == "press" || step.what == "release") {
      pad_->set_button(SDL_GameControllerGetButtonFromString(name.c_str()), step.what == "press");
    } else if (step.what == "axis") {
      double value = 0.0;
      words >> value;
      const auto axis = SDL_GameControllerGetAxisFromString(name.c_str());
      pad_->set_axis(axis, axis_reading(axis, value));
    }
    return true;
  }

  // The transcript's lines, read again only when the file has grown (the
  // reader appends whole lines; a wait checks it in every frame).
  const std::vector<std::string>& transcript_lines() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(transcript_, ec);
    if (!ec && size != speech_bytes_) {
      speech_bytes_ = size;
      speech_lines_ = read_lines(transcript_);
    }
    return speech_lines_;
  }

  // A wait's pattern, compiled once: compiling it in each frame of the wait
  // was a tenth of the client's time in a long run.
  const std::regex& pattern(const std::string& text) {
    auto found = patterns_.find(text);
    if (found == patterns_.end()) found = patterns_.emplace(text, std::regex(text)).first;
    return found->second;
  }

  void log_evidence() {
    const auto& lines = transcript_lines();
    for (std::size_t i = speech_logged_; i < lines.size(); ++i) {
      timed_speech_.push_back(std::to_string(frame_) + '\t' + lines[i]);
    }
    speech_logged_ = std::max(speech_logged_, lines.size());
    if (pad_) {
      const auto rumbles = pad_->rumbles();
      for (std::size_t i = rumbles_logged_; i < rumbles.size(); ++i) {
        rumble_log_.push_back(std::to_string(frame_) + '\t' + std::to_string(rumbles[i].first / 65535.0) + '\t' +
                              std::to_string(rumbles[i].second / 65535.0));
      }
      rumbles_logged_ = rumbles.size();
    } else {
      rumbles_logged_ = 0;
    }
    if (client::current()) ++session_frames_;
    if (sidecar().pid()) ++child_frames_;
  }

  void log_input() {
    const auto* manager = vadavoru::is_set_up() ? vadavoru::input_manager() : nullptr;
    if (manager == nullptr) return;
    const auto& input = manager->player_input();
    for (const auto action : input::all_actions()) {
      for (const auto& [edge, happened] : {std::pair{"pressed", input.was_pressed(action)},
                                           std::pair{"released", input.was_released(action)}}) {
        if (happened) input_log_.push_back(std::to_string(frame_) + '\t' + edge + '\t' + std::string(input::action_name(action)));
      }
    }
  }

  std::string current_scene() const {
    const auto& scene = vadavoru::gamecontroller().current_game_object();
    return scene ? startup::scene_name(scene.get()) : std::string();
  }

  // The scene's local player record: the match map holds it once the
  // server's record of the player has arrived (keys that move, locate or
  // hurt the player are dropped before).
  bool has_local_player() const {
    const auto& scene = vadavoru::gamecontroller().current_game_object();
    auto* map = dynamic_cast<game_components::maps::GameMap*>(scene.get());
    return map != nullptr && map->local() != nullptr;
  }

  // A value of game.conf as the client stored it. The menus hand their writes
  // to workers, so the file is read once the newest write has landed.
  std::string setting(const std::string& dotted) const {
    const auto dot = dotted.find('.');
    if (dot == std::string::npos) return {};
    const auto asked = std::chrono::steady_clock::now();
    while (configuration::has_app() && configuration::app().write_pending()) {
      if (std::chrono::steady_clock::now() - asked > kSettingsWriteWait) return "(a write still on its way)";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::ifstream in(paths::config_path() / "game.conf");
    std::stringstream text;
    text << in.rdbuf();
    try {
      const auto root = configuration::parse_ini(text.str());
      const auto* section = root.section(dotted.substr(0, dot));
      const auto* value = section ? section->find(dotted.substr(dot + 1)) : nullptr;
      return value ? configuration::format_value(*value) : std::string("(absent)");
    } catch (const std::exception& e) {
      return std::string("(unreadable: ") + e.what() + ")";
    }
  }

  bool holds(const Step& step) {
    if (step.what == "scene") return current_scene() == step.argument;
    if (step.what == "frames") return static_cast<int>(waited_) >= std::stoi(step.argument);
    if (step.what == "file") return std::filesystem::exists(step.argument);
    if (step.what == "player") return has_local_player();
    if (step.what == "no-download") {
      // An ended download posted its last report before it said so: the
      // frame after the one that first found it ended has taken that report.
      if (update::download_running()) {
        idle_since_ = 0;
        return false;
      }
      if (idle_since_ == 0) idle_since_ = frame_;
      return frame_ > idle_since_;
    }
    // Only the client's own end (the loop stops under the step) passes it.
    if (step.what == "stop") return false;
    if (step.what == "speech" || step.what == "speech-match") {
      const auto& lines = transcript_lines();
      const bool match = step.what == "speech-match";
      const std::regex* wanted = match ? &pattern(step.argument) : nullptr;
      for (std::size_t i = speech_seen_; i < lines.size(); ++i) {
        if (wanted ? std::regex_match(lines[i], *wanted) : lines[i] == step.argument) {
          speech_seen_ = i + 1;
          return true;
        }
      }
      return false;
    }
    if (step.what == "sound" || step.what == "sound-match") {
      // Only the records this step has not checked in an earlier frame: a
      // wait of thousands of frames would otherwise copy the whole run's log,
      // or all the records since the wait began, in each.
      const auto records = engine_.records_from(sounds_checked_);
      const bool match = step.what == "sound-match";
      const std::regex* wanted = match ? &pattern(step.argument) : nullptr;
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].kind == SoundRecord::Kind::play && records[i].channel != 0 &&
            (wanted ? std::regex_match(records[i].name, *wanted) : records[i].name == step.argument)) {
          sounds_seen_ = sounds_checked_ = sounds_checked_ + i + 1;
          return true;
        }
      }
      sounds_checked_ += records.size();
      return false;
    }
    if (step.what == "silence") return engine_.live_channels().empty() && last_peak_ < kSilencePeak;
    if (step.what == "place") {
      const auto listener = engine_.listener();
      const auto place = parse_place(step.argument);
      return listener && place && on_the_place(*listener, *place);
    }
    if (step.what == "request") {
      const auto found = requests_.find(step.argument, requests_seen_);
      if (found) requests_seen_ = *found;
      return found.has_value();
    }
    if (step.what == "child-args") return child_arguments().find(step.argument) != std::string::npos;
    if (step.what == "rumble") {
      const auto count = pad_ ? pad_->rumbles().size() : 0;
      if (count <= rumbles_seen_) return false;
      rumbles_seen_ = count;
      return true;
    }
    if (step.what == "setting") {
      const auto space = step.argument.find(' ');
      return space != std::string::npos &&
             setting(step.argument.substr(0, space)) == trim(step.argument.substr(space + 1));
    }
    return false;
  }

  std::string observed(const Step& step) {
    if (step.what == "scene") return current_scene();
    if (step.what == "setting") return setting(step.argument.substr(0, step.argument.find(' ')));
    if (step.what == "silence") return "peak " + std::to_string(last_peak_);
    if (step.what == "player") return "no local player record in scene " + current_scene();
    if (step.what == "stop") return "the client still runs";
    if (step.what == "no-download") return "an update download still runs";
    if (step.what == "child-args") return child_arguments();
    if (step.what == "place") {
      const auto listener = engine_.listener();
      return listener ? std::to_string(listener->x) + ";" + std::to_string(listener->z) : "no listener";
    }
    return "-";
  }

  const std::vector<Step>& script_;
  ObservingEngine& engine_;
  tessal_core::audio::OfflineOutput* output_;
  const tessal_core::Clock& clock_;
  const std::filesystem::path transcript_;
  // The run's render, written out frame by frame.
  tessal_core::audio::WavWriter sound_;
  std::array<float, 2 * kAudioFramesPerFrame> block_{};
  bool recording_ended_ = false;
  std::vector<std::string> notes_;
  const double started_ = clock_.monotonic();
  std::vector<double> frame_ms_;
  std::atomic<std::uint64_t> published_frame_{0};
  Uint16 held_mods_ = KMOD_NONE;
  RequestLog requests_;
  RequestLog received_;
  std::size_t requests_seen_ = 0;
  std::vector<std::string> step_log_;
  // Walking keys read once, by their text (their patterns compiled once).
  std::map<std::string, WalkingKey> walking_keys_;
  int cap_;
  std::size_t next_ = 0;
  std::uint64_t waited_ = 0;
  // The frame in which a `wait no-download` first found no download running.
  std::uint64_t idle_since_ = 0;
  std::uint64_t frame_ = 0;
  std::size_t speech_seen_ = 0;
  // Sound records: those up to the one the last sound step took, and those
  // the current step has checked (a new step starts again after the taken).
  std::size_t sounds_seen_ = 0;
  std::size_t sounds_checked_ = 0;
  float last_peak_ = 0.0F;
  bool done_ = false;
  std::vector<std::string> failures_;
  std::vector<std::string> input_log_;
  std::vector<Chord> keys_down_;
  std::unique_ptr<tessal_test::VirtualPad> pad_;
  std::size_t rumbles_seen_ = 0;
  std::uintmax_t speech_bytes_ = 0;
  std::vector<std::string> speech_lines_;
  std::map<std::string, std::regex> patterns_;
  std::size_t speech_logged_ = 0;
  std::vector<std::string> timed_speech_;
  std::size_t rumbles_logged_ = 0;
  std::vector<std::string> rumble_log_;
  std::uint64_t session_frames_ = 0;
  std::uint64_t child_frames_ = 0;
};

}  // namespace

void prepare_app_dir(const std::filesystem::path& source_app, const std::filesystem::path& target,
                     AppDirKind kind) {
  namespace fs = std::filesystem;
  fs::create_directories(target);
  const auto copy = fs::copy_options::overwrite_existing;
  if (fs::exists(source_app / "duskward")) fs::copy_file(source_app / "duskward", target / "duskward", copy);
  fs::copy_file(source_app / "app-configuration.defaults", target / "app-configuration.defaults", copy);
  if (kind == AppDirKind::development) std::ofstream(target / paths::kDevelopmentMarker) << "harness\n";
  for (const char* data : {"locales", "res", "offline-server"}) {
    std::error_code ec;
    if (!fs::exists(source_app / data) || fs::exists(target / data, ec)) continue;
    if (kind == AppDirKind::installed && std::string_view(data) == "offline-server") {
      fs::create_directory(target / data);
      const auto program = source_app / data / "server";
      if (!fs::exists(program)) continue;
      // A link of the same file where the file system allows (the sanitised
      // server is large), else a copy.
      fs::create_hard_link(program, target / data / "server", ec);
      if (ec) fs::copy_file(program, target / data / "server", copy);
      continue;
    }
    fs::create_directory_symlink(fs::absolute(source_app / data), target / data);
  }
}

std::filesystem::path evidence_dir(const HarnessOptions& options) {
  return options.evidence_dir.value_or(options.app_dir);
}

Report run(const HarnessOptions& options, const std::vector<Step>& script) {
  if (!options.prepared_installed_copy) prepare_app_dir(options.source_app, options.app_dir);
  const auto evidence = evidence_dir(options);
  std::filesystem::create_directories(evidence);
  // Headless: no display, no sound device, speech into a transcript.
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The dummy driver's window never has focus, and SDL drops controller
  // input of an unfocused program unless told otherwise.
  ::setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 0);
  const auto transcript = evidence / "speech.log";
  ::setenv("DUSKWARD_SPEECH_LOG", transcript.c_str(), 1);

  {
    // Runs talk only to loopback: without a stand-in the check goes to a
    // closed loopback port and fails at once (silently, as a failed check does).
    update::ServiceSettings service;
    service.endpoint = options.update_endpoint.value_or("https://127.0.0.1:1/duskward/public/update.json");
    service.ca_file = options.update_ca_file;
    if (options.update_stall_seconds) service.limits.stall_seconds = *options.update_stall_seconds;
    update::set_service_for_testing(service);
  }
  update::set_temp_root_for_testing(options.update_temp_root);
  // The server list and the sign-in stay on loopback too.
  game_components::menus::set_server_list_url(
      options.server_list_url.value_or("http://127.0.0.1:1/duskward/api/server_list/"));
  client::set_account_service_for_testing(
      client::AccountService{options.account_service.value_or("https://127.0.0.1:1"), options.account_ca_file});

  auto native = std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
  auto engine = std::make_shared<ObservingEngine>(native);
  tessal_core::FakeClock stepped;
  const tessal_core::Clock& run_clock =
      options.stepped_clock ? static_cast<const tessal_core::Clock&>(stepped) : tessal_core::system_clock();
  Runner runner(options, script, *engine, native->native().offline_output(), run_clock);
  engine->set_stamp([&runner] { return runner.ms_now(); });
  client::set_send_observer_for_testing([&runner](const client::MessageType& message) { runner.sent(message); });
  client::set_receive_observer_for_testing(
      [&runner](const client::MessageType& message) { runner.received(message); });
  std::set<std::string> unloaded;

  startup::StartupOptions start;
  start.app_dir = options.app_dir;
  start.clock = options.stepped_clock ? static_cast<tessal_core::Clock*>(&stepped) : nullptr;
  start.sound_engine = engine;
  start.handle_signals = options.handle_signals;
  Report report;
  std::string uncaught;
  try {
    startup::start(start);
    sound::get_sound_manager().set_play_observer([&unloaded](std::string_view name, bool loaded) {
      if (!loaded) unloaded.emplace(name);
    });
    vadavoru::gamecontroller().add_update_hook([&runner] { runner.frame(); });
    startup::run_loop();
  } catch (const std::exception& e) {
    // As the program's own entry does: logged, then the same shutdown.
    logger::handle_exception(std::current_exception());
    uncaught = std::string("Uncaught exception: ") + e.what();
  }
  runner.release_pad();
  startup::shutdown();
  engine->set_stamp({});
  client::set_send_observer_for_testing({});
  client::set_receive_observer_for_testing({});
  report = runner.report();
  report.notes = runner.notes();
  // Every sound played without being loaded fails the run; the script goes
  // on, so one run names all of them, not only the first.
  if (!unloaded.empty()) {
    std::string list;
    for (const auto& n : unloaded) list += (list.empty() ? "" : ", ") + n;
    report.failures.push_back("played sounds that are not loaded: " + list);
    report.ok = false;
  }
  if (!uncaught.empty()) {
    report.failures.insert(report.failures.begin(), uncaught);
    report.ok = false;
  }
  if (std::string error; !runner.close_sound(error)) {
    report.failures.push_back("the run's sound.wav is incomplete: " + error);
    report.ok = false;
  }
  write_sound_log(evidence / "sounds.log", engine->records(),
                  [&runner](std::uint64_t frame) { return runner.frame_ms(frame); });
  runner.requests().write(evidence / "requests.log");
  runner.received_messages().write(evidence / "received.log");
  write_table(evidence / "input.log", "frame\tedge\taction", runner.input_log());
  write_table(evidence / "speech_frames.log", "frame\ttext", runner.timed_speech());
  write_table(evidence / "rumble.log", "frame\tlow\thigh", runner.rumble_log());
  {
    std::ofstream network(evidence / "network.log");
    network << "session_frames\t" << runner.session_frames() << "\nserver_child_frames\t" << runner.child_frames()
            << '\n';
  }
  write_table(evidence / "steps.log", "line\tverb\twhat\tframe\tms", runner.step_log());
  std::ofstream log(evidence / "harness.log");
  log << (report.ok ? "ok" : "failed") << " after " << report.frames << " frames\n";
  for (const auto& f : report.failures) log << f << '\n';
  for (const auto& n : report.notes) log << n << '\n';
  return report;
}

}  // namespace game_client::testing
