// Words to the player: speech and braille through the screen reader, and
// copying a text to the clipboard.
//
// OutputManager owns the output chain (output_backends.hpp) and is either
// unloaded or loaded. A speak while unloaded tries to open the chain again,
// so speech starts working as soon as an output becomes available (a speech
// daemon that started late). Nothing here throws towards the caller: speech
// and clipboard failures are logged and, where there is a result, reported
// as false. A speech daemon that is not running is such a failure.
//
// The process-wide manager is made on first use (get_instance, or any module
// function) exactly once, also when the first uses race. Its chain is built
// by a factory, by default the automatic chain with the options given to
// configure(); a program without speech (the server) or a test installs
// another factory with set_factory() before the first use. The manager has a
// lock, so any thread may speak; the outputs themselves are thread-safe.
//
// Logger: "tessal.core.output".
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "tessal/core/output_backends.hpp"

namespace tessal::core::output {

// Opens an output chain; throws (std::exception) when it cannot.
using OutputFactory = std::function<std::unique_ptr<SpeechOutput>()>;

// A text to speak: text, or a number in its ordinary decimal form (42, 1.5,
// 2.0).
class SpeechText {
 public:
  SpeechText(std::string text) : text_(std::move(text)) {}   // NOLINT: implicit by design
  SpeechText(std::string_view text) : text_(text) {}         // NOLINT
  SpeechText(const char* text) : text_(text ? text : "") {}  // NOLINT
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) SpeechText(T number)
      : text_(std::to_string(number)) {}  // NOLINT
  SpeechText(double number);              // NOLINT
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

class OutputManager {
 public:
  // An unloaded manager that opens its chain with `factory`. An empty
  // factory stands for a build without a speech library: initialize() then
  // always reports it missing.
  explicit OutputManager(OutputFactory factory);

  // The process-wide manager; created and initialised on first use.
  static OutputManager& get_instance();

  // Opens a new chain. False (logged) when there is no speech library or the
  // chain cannot be opened; the previous chain, if any, is then kept but the
  // manager is unloaded.
  bool initialize();

  // Speaks `text` (initialising first when unloaded). `interrupt` other than
  // 0 cuts the speech in progress. With `speech` and `braille` both false
  // nothing is sent; otherwise the text goes to speech and braille alike.
  void speak(const SpeechText& text, int interrupt = 0, bool speech = true, bool braille = false);
  // Stops the current speech, only when loaded; never initialises.
  void silence();
  // Puts the text on the clipboard. False (logged) when there is no
  // clipboard (the window system is not up) or it refuses.
  bool copy_to_clipboard(std::string_view text);
  // Drops the chain when loaded; the manager stays.
  void unload();
  // Drops the chain; the next use opens one with `factory`.
  void use_factory(OutputFactory factory);

  bool loaded() const;

 private:
  OutputFactory factory_;
  mutable std::mutex mutex_;
  bool loaded_ = false;
  std::unique_ptr<SpeechOutput> speaker_;
};

// Options of the default chain, used by every later initialisation.
void configure(OutputOptions options);
OutputOptions current_options();
// Replaces how the process-wide manager opens its chain: a manager already
// made drops its chain and opens one with `factory` at its next use (so each
// test of a process may speak into its own recorder, whatever ran before).
// An empty factory: no speech library (every speak only logs).
void set_factory(OutputFactory factory);
// The default: AutoOutput::open(current_options()).
OutputFactory default_factory();

// The process-wide manager's operations. setup() answers whether it is
// loaded (without initialising again when it exists already).
bool setup();
void speak(const SpeechText& text, int interrupt = 0, bool speech = true, bool braille = true);
void silence();
bool copy(std::string_view text);
void unload();

}  // namespace tessal::core::output

namespace tessal::core {
using output::OutputManager;
}  // namespace tessal::core
