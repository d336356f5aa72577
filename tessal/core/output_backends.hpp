// The outputs that speech and braille can go to, and the automatic chain
// that picks among them.
//
// On Linux the player's screen reader is reached through speech-dispatcher
// (speech) and BrlAPI (a braille display). Headless runs and tests use the
// transcript instead: it appends every spoken text to a file. The automatic
// chain is built from what is available when it is opened, in this order of
// preference for speech: the transcript when one is configured, then
// speech-dispatcher; every available braille output also shows the text.
// A transcript takes the speech alone unless a speech-dispatcher address is
// given explicitly; then the daemon speaks too and the transcript keeps every
// text. The outside services are opened, and opened again after they went
// away, in the background, each on a worker of its own; a chain with no
// output configured cannot be opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessal::core::output {

// How the automatic chain is built. The program sets these from its
// settings before speech output is set up (configure() in output.hpp).
struct OutputOptions {
  // The transcript file; empty: the environment variable
  // DUSKWARD_SPEECH_LOG when set, otherwise no transcript.
  std::string transcript_path{};
  bool speech_dispatcher = true;
  // "unix_socket:<path>" or "inet_socket:<host>:<port>"; empty:
  // speech-dispatcher's own default (SPEECHD_ADDRESS or the user's socket).
  std::string speechd_address{};
  // Let libspeechd start the daemon when none is running.
  bool speechd_autospawn = true;
  bool braille = true;
  // BrlAPI's host ("host:N"); empty: BrlAPI's default (BRLAPI_HOST or local).
  std::string brlapi_host{};
};

// Environment variable naming the transcript file for headless runs.
inline constexpr const char* kTranscriptEnv = "DUSKWARD_SPEECH_LOG";

// An outside service that answers but will not take this program's texts (a
// braille server that gives it no terminal). Its worker tells it at warning
// level, even for an output that does not speak: unlike a service that is
// not there, it is a fault the player can mend.
class OutputRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An outside output that cannot open yet, for a reason that passes by itself
// within moments (the braille output waiting for the game's window): its
// worker tries again shortly, keeping the texts meanwhile, and logs nothing.
class OutputNotReady : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The game's window, for the braille output: BrlAPI shows a client's texts
// where its place in the tree of terminals is focused, and a program with a
// window takes the window's place, as desktop braille clients do. The window
// layer tells when its window is made (with its X11 id, or none on another
// window system) and when it is gone. Any thread.
void set_braille_window(std::optional<std::uint64_t> x11_window);
void forget_braille_window();

// One output. Operations throw std::runtime_error when the output refuses.
class OutputBackend {
 public:
  virtual ~OutputBackend() = default;
  virtual std::string_view name() const = 0;
  virtual bool has_speech() const = 0;
  virtual bool has_braille() const = 0;
  virtual void speak(const std::string& text, bool interrupt) {
    (void)text;
    (void)interrupt;
  }
  virtual void braille(const std::string& text) { (void)text; }
  virtual void silence() {}
  // Breaks off a call in progress on another thread (shuts the connection
  // down, so the call returns with an error); the output is then unusable.
  // Must not block.
  virtual void abort_call() {}
};

// Appends each spoken text to a file as one line. A backslash in the text is
// written as "\\", a line feed as "\n" and a carriage return as "\r", so
// every line is exactly one text. Thread-safe.
class TranscriptOutput final : public OutputBackend {
 public:
  // Throws std::runtime_error when the file cannot be opened for appending.
  explicit TranscriptOutput(std::filesystem::path path);
  std::string_view name() const override { return "transcript"; }
  bool has_speech() const override { return true; }
  bool has_braille() const override { return false; }
  void speak(const std::string& text, bool interrupt) override;
  const std::filesystem::path& path() const { return path_; }

  // The line written for `text`.
  static std::string encode(std::string_view text);

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
};

// Connects to speech-dispatcher. Throws std::runtime_error with the reason
// when no daemon answers.
std::unique_ptr<OutputBackend> open_speech_dispatcher(const OutputOptions& options);
// Breaks off an open_speech_dispatcher() of another thread that waits on the
// daemon: every connection of this process to that daemon is shut down, so
// libspeechd's waiting read ends and the open fails. libspeechd's opening
// call has no bound of its own.
void break_off_speech_dispatcher_opening(const OutputOptions& options);
// Connects to BrlAPI and takes a terminal: the game's window when it has an
// X11 id, else the terminal the session names (WINDOWPATH, or XDG_VTNR where
// WINDOWPATH is unset; libbrlapi reads them), else libbrlapi's default
// (WINDOWID, CONTROLVT, the controlling console). Throws std::runtime_error
// with the reason when no braille server answers, OutputRefused ("braille:
// ...") when it gives the game no terminal. A window made after the opening
// is taken at the next text.
std::unique_ptr<OutputBackend> open_brlapi(const OutputOptions& options);
// Breaks off an open_brlapi() of another thread that waits on the braille
// server (libbrlapi's opening has no bound of its own either): this
// process's connections to the server's address are shut down.
void break_off_brlapi_opening(const OutputOptions& options);

// What the output manager speaks through.
class SpeechOutput {
 public:
  virtual ~SpeechOutput() = default;
  // Speaks the text and shows it in braille. Throws std::runtime_error when
  // an output refuses.
  virtual void output(const std::string& text, bool interrupt) = 0;
  // Whether silence() does anything.
  virtual bool can_silence() const { return false; }
  virtual void silence() {}
};

class SpeechWorker;

// The automatic chain (see the file comment). Local outputs (the transcript)
// are written at once; each outside service (speech-dispatcher, BrlAPI) is
// reached through a SpeechWorker of its own (speech_worker.hpp), so no caller
// ever waits on them and none waits on another. A text that an outside
// speech output does not take is logged by its worker.
class AutoOutput final : public SpeechOutput {
 public:
  // Throws std::invalid_argument when there is no output at all.
  explicit AutoOutput(std::vector<std::unique_ptr<OutputBackend>> backends);
  AutoOutput(std::vector<std::unique_ptr<OutputBackend>> backends,
             std::vector<std::unique_ptr<SpeechWorker>> outside);
  ~AutoOutput() override;
  // Opens every configured output that is available. Throws
  // std::runtime_error naming why each one failed when none is.
  static std::unique_ptr<AutoOutput> open(const OutputOptions& options);

  void output(const std::string& text, bool interrupt) override;
  bool can_silence() const override { return speech_ != nullptr || !outside_.empty(); }
  void silence() override;

  const std::vector<std::unique_ptr<OutputBackend>>& backends() const { return backends_; }
  // The workers of the outside services, one each.
  const std::vector<std::unique_ptr<SpeechWorker>>& outside() const { return outside_; }
  // The worker of the outside speech service; null when none is configured.
  SpeechWorker* outside_speech() const;

 private:
  std::vector<std::unique_ptr<OutputBackend>> backends_;
  std::vector<std::unique_ptr<SpeechWorker>> outside_;
  OutputBackend* speech_ = nullptr;  // the first backend with speech
};

}  // namespace tessal::core::output
