#include "tessal_core/src/platform/sdl_platform.hpp"

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <climits>
#include <optional>
#include <string>

#include "tessal_core/src/platform/gamepad_table.hpp"
#include "tessal_core/src/platform/sdl_hold.hpp"
#include "tessal_core/src/platform/sdl_translate.hpp"
#include "tessal_core/src/platform/x11_display.hpp"
#include "tessal_core/src/support/log.hpp"

#ifdef _WIN32
#include <SDL2/SDL_syswm.h>
#endif

namespace tessal_core::platform {

namespace {

constexpr const char* kNoWindow = "SDL window has not been created";
// SDL takes window sizes as int.
constexpr std::uint32_t kMaxWindowExtent = INT_MAX;
// Events taken from SDL's queue per SDL_PeepEvents call while draining.
constexpr int kDrainChunk = 256;

}  // namespace

// The types of SdlPlatform::State's members. They are named, not anonymous:
// State has external linkage, and in a unity batch this file is not the main
// file, where g++ warns of a member whose type only this file can name.
namespace sdl_platform_state {

std::atomic<bool> g_queue_owner_alive{false};

// Marks this object as the one owner of SDL's event queue.
class QueueOwnerMark {
 public:
  QueueOwnerMark() {
    bool expected = false;
    if (!g_queue_owner_alive.compare_exchange_strong(expected, true)) {
      throw std::runtime_error("only one SDL event queue owner (SdlPlatform) can be in use at a time");
    }
  }
  ~QueueOwnerMark() { g_queue_owner_alive.store(false); }
  QueueOwnerMark(const QueueOwnerMark&) = delete;
  QueueOwnerMark& operator=(const QueueOwnerMark&) = delete;
};

struct Window {
  Window(SdlHold h, SDL_Window* w) : video(std::move(h)), window(w) {}
  ~Window() {
    // On a lost display, destroying the window (or shutting SDL's video
    // down, which destroys it too) would wait for ever: both are left.
    if (!x11_display::prepare_destruction(window)) {
      video.keep_until_exit();
      return;
    }
    SDL_DestroyWindow(window);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  SdlHold video;  // released after the window is destroyed
  SDL_Window* window;
};

}  // namespace sdl_platform_state

using sdl_platform_state::QueueOwnerMark;
using sdl_platform_state::Window;

namespace {

std::runtime_error sdl_error() { return std::runtime_error(SDL_GetError()); }

void reject_nul(const std::string& text, const char* what) {
  auto pos = text.find('\0');
  if (pos != std::string::npos) {
    throw std::runtime_error(std::string(what) + " is invalid: it holds a NUL byte at byte offset " +
                             std::to_string(pos));
  }
}

SdlHold hold_with_events(std::uint32_t subsystem) {
  SdlHold hold(subsystem);
  if (subsystem == SDL_INIT_JOYSTICK) SDL_JoystickEventState(SDL_ENABLE);
  if (subsystem == SDL_INIT_GAMECONTROLLER) SDL_GameControllerEventState(SDL_ENABLE);
  return hold;
}

}  // namespace

// Members in the order they are taken (a failed step releases the earlier
// ones). Released in the platform's own order: its holds on SDL, video, the
// event pump, joystick and game controller, then the window, then the open
// controllers; each subsystem shuts down with its last holder and SDL itself
// with the very last one.
struct SdlPlatform::State {
  std::optional<SdlHold> sdl{std::in_place, 0};
  std::optional<SdlHold> joystick{hold_with_events(SDL_INIT_JOYSTICK)};
  std::optional<SdlHold> gamecontroller{hold_with_events(SDL_INIT_GAMECONTROLLER)};
  std::optional<QueueOwnerMark> queue_owner{std::in_place};
  std::optional<SdlHold> events{std::in_place, SDL_INIT_EVENTS};
  std::optional<SdlHold> video{std::in_place, SDL_INIT_VIDEO};
  std::unique_ptr<Window> window;
  GamepadTable gamepads;
  bool display_loss_reported = false;

  State() = default;
  ~State() {
    sdl.reset();
    video.reset();
    events.reset();
    queue_owner.reset();
    joystick.reset();
    gamecontroller.reset();
    window.reset();
    gamepads.clear();
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

SdlPlatform::SdlPlatform() : owner_(std::this_thread::get_id()) {
  SdlHold::enter_main_thread();
  try {
    state_ = std::make_unique<State>();
  } catch (...) {
    SdlHold::leave_main_thread();
    throw;
  }
  // SDL2 turns text input on when video starts; the engine turns it on only
  // while a text field is active, so start from "off".
  SDL_StopTextInput();
  // Controllers already attached are opened silently: callers learn of them
  // through connected_gamepads(), and SDL's own "added" events for them find
  // their ids already open and make no record.
  int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (SDL_IsGameController(i)) state_->gamepads.arrive(i);
  }
  SDL_ClearError();
}

SdlPlatform::~SdlPlatform() {
  if (std::this_thread::get_id() != owner_) {
    tessal_core::log::get("tessal_core.platform")
        ->error(
            "tessal_core::platform::SdlPlatform is being destroyed on another thread; its SDL state is "
            "left in place");
    (void)state_.release();  // deliberately kept: SDL may only be shut down on its own thread
    return;
  }
  state_.reset();
  SdlHold::leave_main_thread();
}

void SdlPlatform::check_thread() const {
  if (std::this_thread::get_id() != owner_) {
    throw ThreadBindingError("tessal_core::platform::SdlPlatform may not be used from another thread");
  }
}

SdlPlatform::State& SdlPlatform::with_window() {
  check_thread();
  if (!state_->window) throw std::runtime_error(kNoWindow);
  return *state_;
}

void SdlPlatform::create_window(const std::string& title, std::uint32_t width, std::uint32_t height,
                                bool hidden) {
  check_thread();
  reject_nul(title, "window title");
  if (width > kMaxWindowExtent)
    throw std::runtime_error("window width is too high: " + std::to_string(width));
  if (height > kMaxWindowExtent) {
    throw std::runtime_error("window height is too high: " + std::to_string(height));
  }
  SdlHold video(SDL_INIT_VIDEO);
  Uint32 flags = hidden ? SDL_WINDOW_HIDDEN : 0;
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        static_cast<int>(width), static_cast<int>(height), flags);
  if (window == nullptr) throw sdl_error();
  x11_display::watch(window);
  // Only now is an earlier window replaced, so a failed creation keeps it.
  state_->window = std::make_unique<Window>(std::move(video), window);
}

// Showing waits for the window's MapNotify, which a lost display never sends.
void SdlPlatform::show_window() {
  State& s = with_window();
  if (!x11_display::lost()) SDL_ShowWindow(s.window->window);
}

void SdlPlatform::set_title(const std::string& title) {
  State& s = with_window();
  reject_nul(title, "window title");
  SDL_SetWindowTitle(s.window->window, title.c_str());
}

void SdlPlatform::set_fullscreen(bool fullscreen) {
  State& s = with_window();
  // Borderless full screen at the desktop's mode: no display mode change.
  if (SDL_SetWindowFullscreen(s.window->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    throw sdl_error();
  }
}

void SdlPlatform::resize_window(std::uint32_t width, std::uint32_t height) {
  State& s = with_window();
  if (width > kMaxWindowExtent) throw std::runtime_error("integer width overflows: " + std::to_string(width));
  if (height > kMaxWindowExtent) {
    throw std::runtime_error("integer height overflows: " + std::to_string(height));
  }
  SDL_SetWindowSize(s.window->window, static_cast<int>(width), static_cast<int>(height));
}

std::pair<int, int> SdlPlatform::window_size() {
  State& s = with_window();
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(s.window->window, &w, &h);
  return {w < 0 ? 0 : w, h < 0 ? 0 : h};
}

std::uint64_t SdlPlatform::native_window_handle() {
  [[maybe_unused]] State& s = with_window();
#ifdef _WIN32
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(s.window->window, &info) && info.subsystem == SDL_SYSWM_WINDOWS) {
    return reinterpret_cast<std::uint64_t>(info.info.win.window);
  }
#endif
  return 0;
}

std::optional<std::uint64_t> SdlPlatform::x11_window_id() {
  check_thread();
  if (!state_->window) return std::nullopt;
  return x11_display::window_id(state_->window->window);
}

void SdlPlatform::start_text_input() {
  with_window();
  SDL_StartTextInput();  // SDL2 reports no failure here
}

void SdlPlatform::stop_text_input() {
  with_window();
  SDL_StopTextInput();
}

std::string SdlPlatform::clipboard_text() {
  check_thread();
  char* text = SDL_GetClipboardText();
  if (text == nullptr) throw sdl_error();
  std::string out(text);
  SDL_free(text);
  return out;
}

void SdlPlatform::set_clipboard_text(const std::string& text) {
  check_thread();
  reject_nul(text, "clipboard text");
  if (SDL_SetClipboardText(text.c_str()) != 0) throw sdl_error();
}

std::vector<NativePlatformEvent> SdlPlatform::poll_events() {
  check_thread();
  // Drain everything queued after one pump; SDL_PollEvent would pump again for
  // every event.
  SDL_PumpEvents();
  std::vector<SDL_Event> batch;
  std::array<SDL_Event, kDrainChunk> chunk;
  for (;;) {
    int n = SDL_PeepEvents(chunk.data(), kDrainChunk, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (n <= 0) break;
    batch.insert(batch.end(), chunk.begin(), chunk.begin() + n);
  }

  std::vector<NativePlatformEvent> out;
  out.reserve(batch.size() + 1);
  // The window system ended: the game ends as if its window were closed.
  if (x11_display::lost() && !state_->display_loss_reported) {
    state_->display_loss_reported = true;
    NativePlatformEvent::Fields quit;
    quit.event_type = "quit";
    quit.timestamp_ms = SDL_GetTicks64();
    out.emplace_back(std::move(quit));
  }
  for (SDL_Event& e : batch) {
    NativePlatformEvent::Fields f;
    f.timestamp_ms = e.common.timestamp;  // SDL2 stamps events in whole milliseconds
    switch (e.type) {
      case SDL_QUIT:
        f.event_type = "quit";
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        f.event_type = e.type == SDL_KEYDOWN ? "key_down" : "key_up";
        f.key = key_name(e.key.keysym.sym);
        f.modifiers = modifier_bits(e.key.keysym.mod);
        break;
      case SDL_TEXTEDITING:
        f.event_type = "text_editing";
        f.text = e.edit.text;
        f.composition_start = e.edit.start;
        f.composition_length = e.edit.length;
        break;
      case SDL_TEXTINPUT:
        f.event_type = "text_input";
        f.text = e.text.text;
        break;
      case SDL_JOYDEVICEADDED:
        f.event_type = "joystick_connected";
        f.gamepad_id = SDL_JoystickGetDeviceInstanceID(e.jdevice.which);  // `which` is a device index here
        break;
      case SDL_JOYDEVICEREMOVED:
        f.event_type = "joystick_disconnected";
        f.gamepad_id = e.jdevice.which;
        break;
      case SDL_CONTROLLERAXISMOTION:
        f.event_type = "gamepad_axis_motion";
        f.gamepad_id = e.caxis.which;
        f.axis = e.caxis.axis;
        f.value = axis_value(e.caxis.axis, e.caxis.value);
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        f.event_type = e.type == SDL_CONTROLLERBUTTONDOWN ? "gamepad_button_down" : "gamepad_button_up";
        f.gamepad_id = e.cbutton.which;
        f.button = button_name(e.cbutton.button);
        break;
      case SDL_CONTROLLERDEVICEADDED: {
        auto record = state_->gamepads.arrive(e.cdevice.which);  // a device index here
        if (!record) continue;
        NativePlatformEvent::Fields g;
        g.event_type = "gamepad_connected";
        g.timestamp_ms = f.timestamp_ms;
        g.gamepad_id = record->gamepad_id();
        g.device_name = record->device_name();
        g.device_guid = record->device_guid();
        out.emplace_back(std::move(g));
        continue;
      }
      case SDL_CONTROLLERDEVICEREMOVED:
        state_->gamepads.remove(e.cdevice.which);
        f.event_type = "gamepad_disconnected";
        f.gamepad_id = e.cdevice.which;
        break;
      case SDL_WINDOWEVENT:
        // Only the loss of keyboard focus matters to the engine: the key
        // releases that follow it go to another window.
        if (e.window.event != SDL_WINDOWEVENT_FOCUS_LOST) continue;
        f.event_type = "window_focus_lost";
        break;
      case SDL_DROPFILE:
      case SDL_DROPTEXT:
        SDL_free(e.drop.file);  // owned by the receiver; nothing else is kept
        continue;
      case SDL_TEXTEDITING_EXT:
        SDL_free(e.editExt.text);
        continue;
      default:
        continue;
    }
    out.emplace_back(std::move(f));
  }
  return out;
}

std::vector<NativePlatformEvent> SdlPlatform::connected_gamepads() {
  check_thread();
  return state_->gamepads.list();
}

bool SdlPlatform::rumble_gamepad(std::uint32_t gamepad_id, float low_frequency, float high_frequency,
                                 std::uint32_t duration_ms) {
  check_thread();
  return state_->gamepads.rumble(gamepad_id, motor_speed(low_frequency), motor_speed(high_frequency),
                                 duration_ms);
}

bool SdlPlatform::stop_gamepad_rumble(std::uint32_t gamepad_id) {
  check_thread();
  return state_->gamepads.rumble(gamepad_id, 0, 0, 0);
}

}  // namespace tessal_core::platform
