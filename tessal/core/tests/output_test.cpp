/*
 * Checks speech output from OutputManager down to its outputs. The manager opens its output
 * through a factory on first use, passes texts on, and logs failures instead of throwing them.
 * Most manager tests give it a fake output that writes into a Recorder; others try the transcript
 * encoding, services that are not running, and the SDL clipboard. Tests that need fresh
 * process-wide state run in a child process that reports through its exit status.
 */
#include "tessal/core/output.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/tests/support/log_capture.hpp"

namespace tessal::core::output {
namespace {

using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::warn;

// The defaulted comparison lets a test compare the whole list of sent texts, order and interrupt
// flags included, in one expectation.
struct Sent {
  std::string text;
  bool interrupt;
  bool operator==(const Sent&) const = default;
};

// An output chain that records what it is given.
struct Recorder {
  std::vector<Sent> sent;
  int silenced = 0;
  int opened = 0;
  // The switches are read at each call, so a test can make an output fail or recover while the
  // manager is holding it.
  bool fail_open = false;
  bool fail_output = false;
  bool can_silence = true;
};

// Keeps only a reference, so the Recorder must outlive the manager; the tests declare it first.
// What was recorded also survives when the manager drops this output.
class FakeOutput final : public SpeechOutput {
 public:
  explicit FakeOutput(Recorder& r) : r_(r) {}
  void output(const std::string& text, bool interrupt) override {
    if (r_.fail_output) throw std::runtime_error("device gone");
    r_.sent.push_back({text, interrupt});
  }
  bool can_silence() const override { return r_.can_silence; }
  void silence() override {
    // Counted before the possible throw, so a failed attempt counts as well.
    ++r_.silenced;
    if (r_.fail_output) throw std::runtime_error("device gone");
  }

 private:
  Recorder& r_;
};

OutputFactory fake_factory(Recorder& r) {
  return [&r]() -> std::unique_ptr<SpeechOutput> {
    // Counts attempts, including those that then fail, which shows how often the manager tried to
    // open its output.
    ++r.opened;
    if (r.fail_open) throw std::runtime_error("daemon not running");
    return std::make_unique<FakeOutput>(r);
  };
}

TEST(OutputManager, SpeaksTextsAndNumbers) {
  Recorder r;
  OutputManager m(fake_factory(r));
  EXPECT_FALSE(m.loaded());
  m.speak("Hello");  // initialises on first use
  // The second argument is a number that arrives as the interrupt flag: 2 becomes true, and the
  // default gives false.
  m.speak(42, 2);
  m.speak(1.5);
  // A floating-point value keeps its fraction digit, so 2.0 is spoken as "2.0", not "2".
  m.speak(2.0);
  m.speak(std::string("x"), 0, /*speech=*/false, /*braille=*/true);
  EXPECT_EQ(r.sent, (std::vector<Sent>{
                        {"Hello", false}, {"42", true}, {"1.5", false}, {"2.0", false}, {"x", false}}));
  EXPECT_EQ(r.opened, 1);
}

TEST(OutputManager, NothingSentWhenBothFlagsAreOff) {
  Recorder r;
  OutputManager m(fake_factory(r));
  ASSERT_TRUE(m.initialize());
  testing::LogCapture log("tessal.core.output");
  m.speak("quiet", 0, false, false);
  EXPECT_TRUE(r.sent.empty());
  EXPECT_TRUE(log.records().empty());

  // Unloaded, it still tries to initialise first.
  m.unload();
  m.speak("quiet", 0, false, false);
  // One opening came from initialize and one from the speak after unload, even though that speak
  // had nothing to send.
  EXPECT_EQ(r.opened, 2);
  EXPECT_TRUE(r.sent.empty());
}

TEST(OutputManager, WithoutASpeechLibraryEverySpeakWarnsTwice) {
  testing::LogCapture log("tessal.core.output");
  OutputManager m(nullptr);
  EXPECT_FALSE(m.initialize());
  m.speak("a");
  m.speak("b");
  // Three warnings: one from initialize and one from the new attempt in each speak. Only the two
  // speaks add the second message.
  EXPECT_EQ(log.count(warn, "accessible_output2 library is not installed"), 3);
  EXPECT_EQ(log.count(warn, "Cannot speak because accessible_output2 is not initialized"), 2);
}

TEST(OutputManager, UnavailableOutputIsRetriedOnEachSpeak) {
  Recorder r;
  r.fail_open = true;
  testing::LogCapture log("tessal.core.output");
  OutputManager m(fake_factory(r));
  EXPECT_FALSE(m.initialize());
  m.speak("lost");
  // One error from initialize and one from the speak that retried. "lost" is not kept for later,
  // so only "heard" arrives once opening succeeds.
  EXPECT_EQ(log.count(err, "Failed to initialize accessible_output2 engine: daemon not running"), 2);
  r.fail_open = false;  // the daemon came up
  m.speak("heard");
  EXPECT_TRUE(m.loaded());
  EXPECT_EQ(r.sent, (std::vector<Sent>{{"heard", false}}));
}

TEST(OutputManager, FailuresWhileSpeakingAreLoggedAndKeepTheManagerLoaded) {
  Recorder r;
  OutputManager m(fake_factory(r));
  m.initialize();
  r.fail_output = true;
  testing::LogCapture log("tessal.core.output");
  m.speak("x");
  m.silence();
  // An error while speaking does not unload the manager, so a later text goes to the same output
  // without opening it again.
  EXPECT_TRUE(m.loaded());
  EXPECT_EQ(log.count(err, "Error while outputting text via accessible_output2: device gone"), 1);
  EXPECT_EQ(log.count(err, "Error silencing speech output: device gone"), 1);
}

TEST(OutputManager, SilenceNeverInitialises) {
  Recorder r;
  OutputManager m(fake_factory(r));
  m.silence();
  EXPECT_EQ(r.opened, 0);
  m.initialize();
  m.silence();
  EXPECT_EQ(r.silenced, 1);
  r.can_silence = false;
  // An output that says it cannot be silenced is not asked to, so the count stays at 1.
  m.silence();
  EXPECT_EQ(r.silenced, 1);
}

TEST(OutputManager, UnloadOnlyWhenLoaded) {
  Recorder r;
  OutputManager m(fake_factory(r));
  testing::LogCapture log("tessal.core.output");
  m.unload();
  EXPECT_TRUE(log.records().empty());
  m.initialize();
  m.unload();
  EXPECT_FALSE(m.loaded());
  EXPECT_EQ(log.count(debug, "OutputManager successfully unloaded"), 1);
  m.speak("again");
  EXPECT_TRUE(m.loaded());
  EXPECT_EQ(r.opened, 2);
}

TEST(Transcript, OneLinePerTextWithEscapes) {
  EXPECT_EQ(TranscriptOutput::encode("Main menu"), "Main menu\n");
  // Line breaks become two visible characters to keep each text on one line. Backslashes are
  // doubled so that a typed backslash followed by n cannot be mistaken for an escaped line break.
  EXPECT_EQ(TranscriptOutput::encode("a\nb\\c\r"), "a\\nb\\\\c\\r\n");
  EXPECT_EQ(TranscriptOutput::encode(""), "\n");
  testing::TempDir dir;
  EXPECT_THROW(TranscriptOutput(dir.path()), std::runtime_error);  // a directory
  EXPECT_THROW(TranscriptOutput(dir.path() / "missing" / "log.txt"), std::runtime_error);
}

TEST(SpeechDispatcher, DaemonNotRunningIsReportedNotFatal) {
  testing::TempDir dir;
  OutputOptions options;
  // The socket path lies in a new temporary directory, so no daemon can be listening there, and
  // autospawn is off so that none gets started.
  options.speechd_address = "unix_socket:" + (dir.path() / "no-daemon.sock").string();
  options.speechd_autospawn = false;
  options.braille = false;
  EXPECT_THROW(open_speech_dispatcher(options), std::runtime_error);

  OutputOptions bad = options;
  bad.speechd_address = "somewhere";
  EXPECT_THROW(open_speech_dispatcher(bad), std::runtime_error);

  // The daemon is looked for in the background: the chain opens, and a text
  // nobody can hear is kept in the log.
  testing::LogCapture log("tessal.core.output");
  OutputManager m([options]() -> std::unique_ptr<SpeechOutput> { return AutoOutput::open(options); });
  EXPECT_TRUE(m.initialize());
  // The first connection attempt happens in the background, so the test polls for its warning
  // every 10 ms and gives up after five seconds instead of hanging.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (log.count(spdlog::level::warn, "speech-dispatcher is not running") == 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(log.count(spdlog::level::warn, "speech-dispatcher is not running"), 1)
      << "waited for the first attempt";
  m.speak("nobody hears this");
  EXPECT_TRUE(m.loaded());
  EXPECT_EQ(log.count(spdlog::level::warn, "Not spoken (no speech output answers): nobody hears this"), 1);

  // With nothing configured there is no chain.
  OutputOptions none;
  none.speech_dispatcher = false;
  none.braille = false;
  EXPECT_THROW(AutoOutput::open(none), std::runtime_error);
}

TEST(Brlapi, NoBrailleServerIsReportedNotFatal) {
  OutputOptions options;
  options.brlapi_host = ":97";  // a local BrlAPI socket that nothing listens on
  EXPECT_THROW(open_brlapi(options), std::runtime_error);
}

// Before and after the window system opens. Run in a process of its own
// (below): an earlier test's process-wide window keeps SDL's video open
// until the process ends.
void clipboard_needs_the_window_system() {
  OutputManager m(nullptr);  // copying does not depend on speech
  // The first half depends on video being closed, so a process where it is already open stops here
  // rather than giving a misleading result.
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  testing::LogCapture log("tessal.core.output");
  EXPECT_FALSE(m.copy_to_clipboard("lost"));
  EXPECT_EQ(log.count(err, "Failed to copy text to clipboard"), 1);

  // The offscreen driver lets SDL's video start on a machine without a display.
  ASSERT_EQ(SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1), 0);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // Copying an empty text also counts as success and empties the clipboard.
  for (const char* text : {"Player 2: 1500 points", ""}) {
    EXPECT_TRUE(m.copy_to_clipboard(text));
    char* got = SDL_GetClipboardText();
    EXPECT_STREQ(got, text);
    // SDL hands over an allocated copy that the caller must release with SDL_free.
    SDL_free(got);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Clipboard, NeedsTheWindowSystem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        clipboard_needs_the_window_system();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Reads in binary mode so that line endings are compared exactly as written. A file that cannot be
// opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process-wide manager lives once per process, so its whole life is one
// test, run in a process of its own (below): a headless run speaking into the
// transcript.
void transcript_life() {
  testing::TempDir dir;
  const auto transcript = dir.path() / "speech.log";
  // The environment variable and the options are set before setup, which opens the output. With
  // speech and braille off, the transcript is what receives the texts.
  ASSERT_EQ(::setenv(kTranscriptEnv, transcript.c_str(), 1), 0);
  configure({.speech_dispatcher = false, .braille = false});

  EXPECT_TRUE(setup());
  EXPECT_EQ(&OutputManager::get_instance(), &OutputManager::get_instance());
  speak("Loading sounds... This may take a while");
  speak(42);
  speak("not sent", 1, false, false);
  speak("Two\nlines", 1);
  silence();
  // The text with both flags off is missing, and the line break shows as a backslash and n. The
  // manager is still loaded here, so each text must reach the file as it is spoken, not at unload.
  EXPECT_EQ(read_file(transcript), "Loading sounds... This may take a while\n42\nTwo\\nlines\n");

  unload();
  // After unload, setup only reports that nothing is loaded. The next speak opens the output
  // again, and the final comparison shows that the transcript is appended to, not started over.
  EXPECT_FALSE(setup());  // does not initialise again
  speak("back");          // but speaking does
  EXPECT_TRUE(setup());
  EXPECT_EQ(read_file(transcript), "Loading sounds... This may take a while\n42\nTwo\\nlines\nback\n");
  ::unsetenv(kTranscriptEnv);
}

// The program started again for this test alone ("threadsafe" death tests
// re-execute it), so no earlier test or repeat has made the manager yet.
TEST(ProcessWideOutput, TranscriptReceivesExactlyTheSpokenTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        transcript_life();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessal::core::output
