#include "tessal/core/output.hpp"

#include <SDL.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>

#include "tessal/core/game_controller.hpp"
#include "tessal/utils/pycompat.hpp"
#include "tessal_core/src/support/log.hpp"

namespace tessal::core::output {
namespace {

std::shared_ptr<spdlog::logger> output_log() {
  static auto log = tessal_core::log::get("tessal.core.output");
  return log;
}

std::string what(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::mutex g_config_mutex;
OutputOptions g_options;
OutputFactory g_factory = default_factory();
// The process-wide manager once made (set_factory hands it a new factory).
std::atomic<OutputManager*> g_instance{nullptr};

// How long a worker waits for the main thread to take its clipboard copy. A
// frame lasts about 17 ms; a loop that has not come round in this time is
// stuck or shutting down, and the worker must not hang with it.
constexpr std::chrono::duration<double> kClipboardHandOverTimeout{2.0};

// The clipboard call itself, on the thread that owns SDL.
bool set_clipboard(const std::string& text) {
  // The clipboard belongs to the window system, which SDL's video subsystem
  // opens together with the game window.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    output_log()->error("Failed to copy text to clipboard: no window system is open");
    return false;
  }
  if (SDL_SetClipboardText(text.c_str()) != 0) {
    output_log()->error("Failed to copy text to clipboard: {}", SDL_GetError());
    return false;
  }
  output_log()->debug("Text copied to clipboard successfully");
  return true;
}

}  // namespace

SpeechText::SpeechText(double number) : text_(utils::float_repr(number)) {}

// ---- configuration

void configure(OutputOptions options) {
  std::lock_guard lock(g_config_mutex);
  g_options = std::move(options);
}

OutputOptions current_options() {
  std::lock_guard lock(g_config_mutex);
  return g_options;
}

void set_factory(OutputFactory factory) {
  {
    std::lock_guard lock(g_config_mutex);
    g_factory = factory;
  }
  if (auto* manager = g_instance.load()) manager->use_factory(std::move(factory));
}

OutputFactory default_factory() {
  return []() -> std::unique_ptr<SpeechOutput> { return AutoOutput::open(current_options()); };
}

// ---- OutputManager

OutputManager::OutputManager(OutputFactory factory) : factory_(std::move(factory)) {}

OutputManager& OutputManager::get_instance() {
  // A function-local static: made once even when first uses race.
  static OutputManager* instance = [] {
    OutputFactory factory;
    {
      std::lock_guard lock(g_config_mutex);
      factory = g_factory;
    }
    auto* manager = new OutputManager(std::move(factory));  // lives until the process ends
    manager->initialize();
    g_instance.store(manager);
    return manager;
  }();
  return *instance;
}

bool OutputManager::initialize() {
  std::lock_guard lock(mutex_);
  if (!factory_) {
    output_log()->warn("accessible_output2 library is not installed");
    loaded_ = false;
    return false;
  }
  try {
    std::unique_ptr<SpeechOutput> speaker = factory_();
    if (!speaker) throw std::runtime_error("the output factory made no output");
    speaker_ = std::move(speaker);
  } catch (...) {
    loaded_ = false;
    output_log()->error("Failed to initialize accessible_output2 engine: {}", what(std::current_exception()));
    return false;
  }
  loaded_ = true;
  output_log()->debug("accessible_output2 engine successfully initialized");
  return true;
}

void OutputManager::speak(const SpeechText& text, int interrupt, bool speech, bool braille) {
  bool ready;
  {
    std::lock_guard lock(mutex_);
    ready = loaded_ && speaker_;
  }
  if (!ready && !initialize()) {
    output_log()->warn("Cannot speak because accessible_output2 is not initialized");
    return;
  }
  if (!speech && !braille) return;
  std::lock_guard lock(mutex_);
  try {
    if (speaker_) speaker_->output(text.str(), interrupt != 0);
  } catch (...) {
    output_log()->error("Error while outputting text via accessible_output2: {}",
                        what(std::current_exception()));
  }
}

void OutputManager::silence() {
  std::lock_guard lock(mutex_);
  if (!loaded_ || !speaker_ || !speaker_->can_silence()) return;
  try {
    speaker_->silence();
  } catch (...) {
    output_log()->error("Error silencing speech output: {}", what(std::current_exception()));
  }
}

bool OutputManager::copy_to_clipboard(std::string_view text) {
  std::string copy(text);
  // SDL's X11 clipboard is not thread-safe: while a game loop runs, only its
  // thread (the platform's) may call it. Another thread hands the copy over
  // and waits for the answer.
  if (on_living_main_thread()) return set_clipboard(copy);
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answer->get_future();
  if (!post_to_main_thread([answer, copy] { answer->set_value(set_clipboard(copy)); })) {
    return set_clipboard(copy);  // no game loop: no other thread is using SDL
  }
  if (result.wait_for(kClipboardHandOverTimeout) != std::future_status::ready) {
    output_log()->error("Failed to copy text to clipboard: the main loop did not take it in time");
    return false;
  }
  try {
    return result.get();
  } catch (const std::future_error&) {
    output_log()->error("Failed to copy text to clipboard: the main loop ended first");
    return false;
  }
}

void OutputManager::use_factory(OutputFactory factory) {
  std::lock_guard lock(mutex_);
  factory_ = std::move(factory);
  speaker_.reset();
  loaded_ = false;
}

void OutputManager::unload() {
  std::lock_guard lock(mutex_);
  if (!loaded_) return;
  speaker_.reset();
  loaded_ = false;
  output_log()->debug("OutputManager successfully unloaded");
}

bool OutputManager::loaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

// ---- module functions

bool setup() {
  try {
    return OutputManager::get_instance().loaded();
  } catch (...) {
    return false;
  }
}

void speak(const SpeechText& text, int interrupt, bool speech, bool braille) {
  OutputManager::get_instance().speak(text, interrupt, speech, braille);
}

void silence() { OutputManager::get_instance().silence(); }

bool copy(std::string_view text) { return OutputManager::get_instance().copy_to_clipboard(text); }

void unload() {
  try {
    OutputManager::get_instance().unload();
  } catch (const std::runtime_error&) {
    // Nothing to unload.
  }
}

}  // namespace tessal::core::output
