// The sign-in and registration dialogs as scenes of the real registry, on a
// controller with a fake clock: the account stand-in over HTTPS (test CA), a
// fake browser on PATH (follows the sign-in redirect with curl, only records
// the address, or fails), and a scripted game server on loopback that
// receives the packets the dialog sends. The game server's answers are
// published as the session publishes them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <deque>
#include <functional>

#include <fstream>
#include <sstream>

#include "game_client/client.hpp"
#include "game_client/client/sign_in.hpp"
#include "game_client/client/token_store.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/dialogs/dialogs.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/paths.hpp"
#include "game_client/sound.hpp"
#include "game_client/startup.hpp"
#include "game_client/testing/account_service.hpp"
#include "game_client/tests/support/held_flushes.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/audio/dummy_engine.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/state.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

namespace game_client::game_components::dialogs {
namespace {

using tessal::platform::Event;
using tessal::platform::EventType;
using tessal::platform::Key;
using tessal::utils::Json;
using tessal::utils::Kwargs;
using tessal_core::net::testing::wait_until;

// The defaults come from the source tree that the build names in TESSAL_SOURCE_DIR, not from the
// Rig's temporary directory, which holds just the test's own game.conf.
const std::filesystem::path kSchema = std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults";

// One list for the whole process, built on first use and handed out by reference, so each Recorder
// appends to it and the tests index it directly. It has no lock: speech has to be output on the
// thread that reads the list.
std::vector<std::string>& spoken() {
  static std::vector<std::string> texts;
  return texts;
}

// Holds no state of its own, so it does not matter how many the factory makes. The second argument
// of output() is dropped and cannot be tested through spoken().
class Recorder final : public tessal::core::output::SpeechOutput {
 public:
  void output(const std::string& text, bool) override { spoken().push_back(text); }
};

// use_browser() writes the mode as a word into browser.mode, and the fake xdg-open reads it at
// each start: follow ends with curl's exit status, open with 0, fail with 1.
enum class Browser { follow, open, fail };

// A whole client with its servers, set up afresh for each case. It changes state of the whole
// process (environment variables, speech factory, configuration, the controller), so two Rigs must
// not be alive at once.
struct Rig {
  explicit Rig(const std::string& conf = "[settings]\nfirst_start = False\n") {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Each test speaks into this recorder, whatever an earlier test of the
    // process installed.
    tessal::core::output::set_factory(
        []() -> std::unique_ptr<tessal::core::output::SpeechOutput> { return std::make_unique<Recorder>(); });
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "xdg").c_str(), 1);
    // The static keeps PATH as it was before the first Rig. Read anew each time, it would already
    // hold the bin directories of earlier Rigs, and a test that loops over five cases would stack
    // up five of them.
    static const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", ((dir.path() / "bin").string() + ":" + path).c_str(), 1);
    // The address is logged before the mode is looked at, so a failing browser leaves a line too.
    // With follow, exec turns the shell into curl, so the process ends only once the redirect to
    // the listener has been followed. The last test sets the exit status for the other two modes.
    dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + (dir.path() / "browser.log").string() +
                                  "\nmode=$(cat " + (dir.path() / "browser.mode").string() +
                                  ")\n"
                                  "[ \"$mode\" = follow ] && exec curl -sS -L --cacert " +
                                  ca.ca_file.string() + " -o /dev/null \"$1\"\n[ \"$mode\" = open ]\n");
    // A PATH search passes over a file that is not executable and would go on to a real xdg-open,
    // if the machine has one.
    std::filesystem::permissions(dir.path() / "bin/xdg-open", std::filesystem::perms::owner_all);
    use_browser(Browser::follow);
    dir.write(std::string(paths::kDevelopmentMarker), "test\n");
    paths::configure(dir.path());
    dir.write("game.conf", conf);
    configuration::setup(dir.path() / "game.conf", kSchema);
    sound::setup({std::make_shared<tessal::audio::DummyEngine>()});
    vadavoru::setup({&clock});
    startup::make_factories();
    client::set_account_service_for_testing(client::AccountService{accounts.base(), ca.ca_file});
    // Port 0 lets the system pick a free port, so bound_port() is read further down, after the
    // server is known to be running.
    server.bind("127.0.0.1", 0);
    EXPECT_TRUE(wait_until([&] { return server.is_running(); }));
    client::SessionOptions options;
    // The session and the controller share the Rig's clock by pointer, so advance() moves time for
    // both, and both must be shut down before the clock goes.
    options.clock = &clock;
    options.heartbeat_thread = false;
    client::init_client("127.0.0.1", server.bound_port(), options);
    // Drops whatever the setup spoke, so that counts of spoken lines start at zero when the test
    // begins.
    spoken().clear();
  }
  // The body runs before the members are destroyed: the session and the controller, which hold
  // pointers to the clock, end while it still exists. Resetting the account service keeps the next
  // test from calling one that has stopped.
  ~Rig() {
    client::close();
    vadavoru::shutdown();
    sound::close();
    client::set_account_service_for_testing(std::nullopt);
    accounts.stop();
  }
  // Takes effect at the next start of the browser, so a test can switch modes within one Rig, as
  // the one that fails first and then signs in does.
  void use_browser(Browser mode) {
    dir.write("browser.mode", mode == Browser::follow ? "follow" : mode == Browser::open ? "open" : "fail");
  }
  // One address for each start of the browser, oldest first. Before the first start there is no
  // log file; the stream then fails to open and the result is empty.
  std::vector<std::string> browser_log() const {
    std::ifstream in(dir.path() / "browser.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Makes the player a returning one. Call it before open(), since the dialog reads the saved
  // session as it opens. There is no need to wait for the disk: load() also gives tokens whose
  // file is still to be written.
  void store(const std::string& username, const client::Tokens& tokens) {
    configuration::app()["settings"].set("username", username);
    configuration::app().write();
    client::TokenStore().save(tokens);
  }
  // Reads through a new TokenStore each time, so what the tests compare is the stored state and
  // not something one object remembers.
  client::Tokens tokens() const { return client::TokenStore().load(); }
  std::string setting(const std::string& key) const { return configuration::app()["settings"].get_string(key, ""); }

  std::shared_ptr<tessal::core::GameObject> scene() const { return vadavoru::gamecontroller().current_game_object(); }
  std::string scene_name() const { return startup::scene_name(scene().get()); }
  // Null when the switch ended at a scene of another type. The pointer keeps the dialog alive
  // after the scene has changed, so a test can still question it then.
  std::shared_ptr<LoginDialog> open() {
    menus::switch_scene("LoginDialog");
    return std::dynamic_pointer_cast<LoginDialog>(scene());
  }
  // A short frame: the scene's update, then the scheduled tasks that are due. It does not go
  // through main_loop(); a test that needs the tasks posted by workers uses loop_frame().
  void frame() {
    scene()->update();
    vadavoru::gamecontroller().scheduler().run_due();
  }
  // Jumps in one step and then runs a single frame, so a limit is checked once, at the new time,
  // with nothing run in between.
  void advance(double seconds) {
    clock.advance(seconds);
    frame();
  }
  // One frame of the real loop, with the tasks workers posted to it.
  void loop_frame() {
    auto& loop = vadavoru::gamecontroller();
    // The hook clears the running flag from inside the loop, which makes main_loop() return after
    // this pass; without it the call would not come back. It is removed afterwards so that it does
    // not stop a later run.
    const auto hook = loop.add_update_hook([&loop] { loop.running.store(false); });
    loop.running.store(true);
    loop.main_loop();
    loop.remove_update_hook(hook);
    loop.running.store(true);
  }
  // Every press costs 0.4 s of fake time, which tests near a time limit have to count: choose(1)
  // is three presses, 1.2 s. The step lets tasks that the key handler scheduled within that time
  // run before press() returns. The wait for the browser is in real time.
  void press(Key key) {
    scene()->handle_events({Event(EventType::KEY_DOWN, {.key = key})});
    clock.advance(0.4);
    vadavoru::gamecontroller().scheduler().run_due();
    // The dialog starts the browser without waiting for it; the fake one
    // has done its work (followed the redirect) once it has ended.
    EXPECT_TRUE(wait_until([] { return game_components::browsers_running() == 0; })) << "waited for the browser";
  }
  // Counts rows from 0 in a menu where nothing is selected yet: the first DOWN lands on row 0, so
  // choose(1) presses DOWN twice and then RETURN. In a menu with a row already selected it would
  // move on from there.
  void choose(int index) {
    for (int i = 0; i <= index; ++i) press(Key::DOWN);
    press(Key::RETURN);
  }
  // Frames until `done` (the refresh worker and the listener run on real
  // threads).
  bool frames_until(const std::function<bool()>& done) {
    // The waiting is in real time while the fake clock stands still, so no time limit of the
    // dialog can run out here, however slow the worker is.
    return wait_until([&] {
      frame();
      return done();
    });
  }
  // The game server's next packet from this client, in order.
  Json next_packet() {
    // One poll can bring several packets, so all of them are queued and later calls take them in
    // order. Events without data are skipped. The queue is looked at even if the poll brought
    // nothing, as an earlier call may have left packets in it.
    EXPECT_TRUE(wait_until([&] {
      for (auto& e : server.poll_events()) {
        if (!e.data.empty()) packets.push_back(tessal::utils::wire::parse(e.data));
      }
      return !packets.empty();
    }));
    // The failed wait is already recorded as a test failure; this keeps front() from being called
    // on an empty queue, which is undefined.
    if (packets.empty()) return Json();
    Json got = packets.front();
    packets.pop_front();
    return got;
  }
  // Compares whole texts, not parts, over everything spoken since the Rig was built.
  bool said(const std::string& text) const {
    return std::find(spoken().begin(), spoken().end(), text) != spoken().end();
  }
  std::size_t times_said(const std::string& text) const {
    return static_cast<std::size_t>(std::count(spoken().begin(), spoken().end(), text));
  }
  // The check for an empty list is needed because back() on an empty vector is undefined.
  std::string last_spoken() const { return spoken().empty() ? "" : spoken().back(); }
  // A file that does not exist reads as an empty text, so a search for something that must be
  // absent would pass; check for wanted text as well.
  std::string all_text_of(const std::filesystem::path& path) const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The order of these members matters. They are built from top to bottom before the constructor's
  // body runs: the CA is written into dir, and the account service starts with that CA. They are
  // destroyed in reverse, so both servers are gone before the directory is.
  tessal::testing::TempDir dir;
  testing::TestCa ca = testing::make_test_ca(dir.path() / "ca");
  testing::AccountService accounts{ca};
  tessal_core::FakeClock clock;
  tessal_core::net::NativeServer server;
  // Packets received but not yet asked for by next_packet().
  std::deque<Json> packets;
};

// Puts an answer on the topic directly, without the network, so it works with no login sent and
// even with no session. The tests look at the dialog as soon as this returns, so the subscribers
// have to run inside publish().
void answer(const std::string& topic, Json data = Json::object()) {
  tessal::utils::publish(topic, Kwargs{{"data", data}});
}

// The dialog speaks this when it offers the browser choices, so hearing it last is how the tests
// below recognise a return to them.
constexpr const char* kPrompt =
    "To login, we need to open your web browser to authenticate securely with your Brannock Software account. Do you "
    "want to proceed?";

// Walks the longest way in, each step resting on the one before: callback, login packet, a refused
// and a corrected profile name, the server's refusal of that name, then the terms and the lobby.
TEST(LoginDialog, BrowserSignInThenProfileNameThenTermsReachesTheLobby) {
  Rig rig;
  auto dialog = rig.open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(rig.last_spoken(), kPrompt);
  ASSERT_EQ(dialog->options.size(), 3u);

  rig.choose(1);  // "Yes, open web browser": the fake browser follows the redirect
  EXPECT_TRUE(rig.said("Opening web browser... Please complete the login process in the opened tab."));
  ASSERT_EQ(rig.browser_log().size(), 1u);
  const std::string url = rig.browser_log()[0];
  // rfind with position 0 tests that the address starts with this text. The port and the state
  // differ at each start, so the port's value is not compared and the state is only looked for.
  EXPECT_EQ(url.rfind(rig.accounts.base() + "/oauth/authorize/?client_id=duskward&port=", 0), 0u) << url;
  EXPECT_NE(url.find("&state="), std::string::npos);
  // The listener took the callback on its own thread while press() waited for curl; the dialog
  // acts on it only in a frame, and then gives up its listener.
  rig.frame();
  EXPECT_EQ(rig.last_spoken(), "Authentication token received. Logging in...");
  EXPECT_FALSE(dialog->web_server());

  const Json login = rig.next_packet();
  EXPECT_EQ(login["action"], "account.login");
  EXPECT_EQ(login["nickname"], "Ann Player");
  EXPECT_EQ(login["token"], "access-token-7f3a");
  EXPECT_EQ(login["channel"], "english");
  for (const char* key : {"version", "uuid", "serial_number"}) {
    EXPECT_TRUE(login[key].is_string() && !login[key].get<std::string>().empty()) << key;
  }
  EXPECT_EQ(rig.tokens(), (client::Tokens{"access-token-7f3a", "refresh-token-91c2"}));
  // The file is written on a worker.
  ASSERT_TRUE(wait_until([] { return std::filesystem::exists(client::TokenStore().file()); }));
  struct stat st {};
  ASSERT_EQ(::stat(client::TokenStore().file().c_str(), &st), 0);
  // The mask leaves the permission bits: the tokens may be read and written by their owner and by
  // nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(rig.setting("username"), "Ann Player");
  EXPECT_EQ(rig.setting("password"), "");

  answer("profile_name_required", {{"reason", "ignored"}});
  ASSERT_TRUE(dialog->profile_name_menu());
  rig.choose(1);  // "Continue"
  ASSERT_TRUE(dialog->profile_name_input());
  EXPECT_EQ(dialog->object_with_focus(), dialog->profile_name_input().get());
  EXPECT_EQ(rig.last_spoken(), "Choose your player profile name");

  // The hyphen is not an allowed character, so the dialog refuses the name itself. It empties the
  // box and waits for no answer; the next packet read below is the one with the corrected name,
  // which shows that nothing was sent for this one.
  dialog->profile_name_input()->text = "Jo-Ann";
  rig.press(Key::RETURN);
  EXPECT_TRUE(rig.said("Player names may only contain letters, numbers, spaces, underscores, and periods."));
  ASSERT_TRUE(dialog->profile_name_input());
  EXPECT_EQ(dialog->profile_name_input()->text, "");
  EXPECT_FALSE(dialog->waiting_for_response());

  // The spaces at both ends are trimmed and the inner one stays: "  Ann P. " is sent as "Ann P.".
  dialog->profile_name_input()->text = "  Ann P. ";
  rig.press(Key::RETURN);
  EXPECT_EQ(rig.last_spoken(), "Creating your player profile...");
  Json named = rig.next_packet();
  EXPECT_EQ(named["action"], "account.choose_profile_name");
  EXPECT_EQ(named["name"], "Ann P.");
  // The naming packet is the login packet with another action and a name added. With those two
  // undone, one comparison covers all the other fields, the token among them.
  named.erase("name");
  named["action"] = "account.login";
  EXPECT_EQ(named, login);

  // A refusal by the server, unlike the dialog's own, comes after a packet was sent; the name box
  // has to be there again for another try.
  answer("profile_name_error", {{"reason", "That name is taken."}});
  EXPECT_TRUE(rig.said("That name is taken."));
  ASSERT_TRUE(dialog->profile_name_input());
  dialog->profile_name_input()->text = "Ann Q";
  rig.press(Key::RETURN);
  (void)rig.next_packet();

  answer("logged", {{"player_name", "Ann Q"}});
  ASSERT_TRUE(dialog->terms_menu());
  EXPECT_TRUE(tessal::core::StateManager::get_instance().get_state_as<Json>("user_data"));
  rig.choose(1);  // "Open Terms of Service": the menu stays
  EXPECT_TRUE(rig.said("Opening Terms of Service in your web browser."));
  EXPECT_EQ(rig.browser_log().back(), rig.accounts.base() + "/duskward/terms/");
  // The selection is still on row 1, so two DOWNs reach row 3, the same row that choose(3) reaches
  // in a newly opened terms menu.
  rig.press(Key::DOWN);  // the terms menu still reacts
  rig.press(Key::DOWN);
  rig.press(Key::RETURN);  // "Accept and continue"
  // The welcome, then the lobby's own first line.
  ASSERT_GE(spoken().size(), 2u);
  // The lobby speaks as soon as it is entered, so the welcome is the last line but one.
  EXPECT_EQ(spoken()[spoken().size() - 2], "Login successful. Welcome!");
  EXPECT_EQ(rig.last_spoken(), "Loading resources, please wait...");
  EXPECT_EQ(rig.scene_name(), "SafeZone");
  EXPECT_EQ(rig.setting("accepted_terms_version"), client::TERMS_VERSION);

  // Neither token reached the settings or anything spoken.
  const std::string conf = rig.all_text_of(rig.dir.path() / "game.conf");
  for (const std::string secret : {"access-token-7f3a", "refresh-token-91c2"}) {
    EXPECT_EQ(conf.find(secret), std::string::npos);
    for (const auto& text : spoken()) EXPECT_EQ(text.find(secret), std::string::npos);
  }
}

// A busy disk can take seconds to flush a file. The frame that takes the
// browser's callback, and the one that accepts the terms, go on without
// waiting for the settings or the token file; the files land afterwards,
// whole, private, and in the order they were written.
TEST(LoginDialog, TheFramesNeverWaitForTheDiskAndTheSignInStillLandsOnIt) {
  // The hold is installed after the Rig, so the setup's own writes are not caught by it, and it is
  // destroyed before the Rig. The installing thread is the test's, which also runs the frames.
  Rig rig;
  held_flushes::HeldFlushes disk;
  auto dialog = rig.open();
  rig.choose(1);  // the fake browser follows the redirect: the callback is in
  rig.frame();
  ASSERT_FALSE(disk.flushed_on_installing_thread()) << "the frame waited for a file to reach the disk";
  EXPECT_EQ(rig.last_spoken(), "Authentication token received. Logging in...");
  EXPECT_EQ(rig.next_packet()["action"], "account.login");
  // The settings and the tokens are both held on their way to the disk.
  ASSERT_TRUE(wait_until([&] { return disk.waiting() == 2; }));
  const client::Tokens signed_in{"access-token-7f3a", "refresh-token-91c2"};
  // The tokens are read through a new store while their file does not exist yet, so they can only
  // come from the write still pending.
  EXPECT_EQ(rig.tokens(), signed_in) << "read back before the file is written";
  EXPECT_FALSE(std::filesystem::exists(client::TokenStore().file()));

  answer("logged", {{"player_name", "Ann Player"}});
  ASSERT_TRUE(dialog->terms_menu());
  rig.choose(3);  // "Accept and continue", while the sign-in's writes still hang
  EXPECT_FALSE(disk.flushed_on_installing_thread());
  EXPECT_EQ(rig.scene_name(), "SafeZone");
  // The third is the settings write with the accepted terms; the sign-in's two are still held.
  ASSERT_TRUE(wait_until([&] { return disk.waiting() == 3; }));
  const auto conf = rig.dir.path() / "game.conf";
  // Both handles are shared with the writes under way for the same paths, so a use count of 1
  // means that just this test still holds the file. That is a stronger sign than an empty waiting
  // list, which says only that no flush is held.
  const auto settings_file = configuration::DurableFile::of(conf, 0644);
  const auto token_file = configuration::DurableFile::of(client::TokenStore().file(), 0600);
  // The newest write first: the sign-in's older settings must not undo it.
  disk.release_newest();
  ASSERT_TRUE(wait_until([&] { return disk.waiting() == 2; }));
  disk.release_all();
  ASSERT_TRUE(wait_until([&] { return settings_file.use_count() == 1 && token_file.use_count() == 1; }))
      << "every write has ended";
  // The settings written at sign-in lack the accepted terms and are let through last. Finding both
  // the name and the terms shows that the older write did not replace the newer one.
  const std::string text = rig.all_text_of(conf);
  EXPECT_NE(text.find("username = Ann Player"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("accepted_terms_version = ") + client::TERMS_VERSION), std::string::npos) << text;
  EXPECT_EQ(client::TokenStore().load(), signed_in);
  struct stat st {};
  ASSERT_EQ(::stat(client::TokenStore().file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const std::string& secret : {signed_in.access, signed_in.refresh}) {
    EXPECT_EQ(text.find(secret), std::string::npos);
  }
}

// The account service names the player with control characters and bytes
// that are not UTF-8: the name is stored and sent without them. On a full
// disk neither the name nor the tokens can be stored: the player hears why,
// once and in the sign-in's own words, in place of the welcome, and the
// settings file keeps what it had.
TEST(LoginDialog, ASignInIsStoredWithAPrintableNameOrItsFailureIsToldInPlaceOfTheWelcome) {
  const std::string told = "Signed in, but the sign-in could not be saved: No space left on device";
  // The run with room is the counterpart: the same steps must then give the welcome and not the
  // failure.
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "a full disk" : "a disk with room");
    Rig rig;
    testing::Account account;
    // \x01, \x7F and the newline are control characters, and \xFF cannot occur in UTF-8; all four
    // go. \xC3\xA4 is one valid two-byte letter and stays, which leaves "Ann Pl\xC3\xA4yer". A
    // newline kept in the name would split its line in the settings file.
    account.username = std::string("Ann\x01 Pl\xC3\xA4yer\x7F\xFF\n");
    rig.accounts.set_account(account);
    const std::string before = rig.all_text_of(rig.dir.path() / "game.conf");
    // Filled only for the full case, and after the Rig is up, so that the setup can still write
    // its files.
    std::optional<held_flushes::FullDisk> disk;
    if (full) disk.emplace();
    auto dialog = rig.open();
    rig.choose(1);  // the fake browser follows the redirect
    rig.frame();
    EXPECT_EQ(rig.last_spoken(), "Authentication token received. Logging in...");
    EXPECT_EQ(rig.next_packet()["nickname"], "Ann Pl\xC3\xA4yer");
    if (full) {
      // The writes fail on workers. Both failures must be known before the terms are accepted, or
      // timing would decide between the welcome and the failure message.
      ASSERT_TRUE(wait_until([] { return configuration::app().write_failure().has_value(); }));
      ASSERT_TRUE(wait_until([] { return client::TokenStore().save_failure().has_value(); }));
    }
    answer("logged", {{"player_name", "Ann Player"}});
    ASSERT_TRUE(dialog->terms_menu());
    rig.choose(3);  // "Accept and continue"
    EXPECT_EQ(rig.scene_name(), "SafeZone");
    // Whole passes of the real loop, so that tasks posted by workers run too. Several of them give
    // a repeated message the chance to show up, since the text must be heard exactly once.
    for (int i = 0; i < 5; ++i) rig.loop_frame();
    EXPECT_EQ(rig.said("Login successful. Welcome!"), !full);
    EXPECT_EQ(rig.times_said(told), full ? 1u : 0u);
    // The general settings message would tell the same failure a second time.
    EXPECT_EQ(rig.times_said("Could not save your settings: No space left on device"), 0u);
    if (full) {
      EXPECT_EQ(rig.all_text_of(rig.dir.path() / "game.conf"), before);
      EXPECT_FALSE(std::filesystem::exists(client::TokenStore().file()));
    } else {
      // The write runs on a worker, so the file is read only when nothing is pending.
      ASSERT_TRUE(wait_until([] { return !configuration::app().write_pending(); }));
      EXPECT_NE(rig.all_text_of(rig.dir.path() / "game.conf").find("username = Ann Pl\xC3\xA4yer\n"),
                std::string::npos);
    }
  }
}

// Gives the stored session to the dialog and lets the account service answer the refresh in five
// ways, each in a new Rig. What is heard, sent and left in store is compared for each.
TEST(LoginDialog, EachRefreshOutcomeLeadsOnAsItShould) {
  using testing::RefreshReply;
  // A case without login_token expects no login but the three rows of the browser choices.
  struct Case {
    RefreshReply reply;
    std::string stored_access;
    std::string heard;
    std::optional<std::string> login_token;  // the login sent, if any
    client::Tokens stored_after;
    std::string username_after;
  };
  // A full reply replaces the access token; the refresh token stays the stored one.
  const client::Tokens fresh{"access-token-7f3a", "refresh-old"};
  // An unusable reply falls back on the saved access token and changes nothing. The forbidden case
  // has no access token to fall back on, so it ends at the prompt but keeps the refresh token.
  // Only unauthorized clears both tokens and the name, even though an access token was stored.
  const std::vector<Case> cases = {
      {RefreshReply::full, "access-old", "Session verified successfully. Connecting...", "access-token-7f3a", fresh,
       "Ann Player"},
      {RefreshReply::partial, "access-old", "Offline or connection issue. Attempting to connect with saved session...",
       "access-old", {"access-old", "refresh-old"}, "Stored Name"},
      {RefreshReply::not_json, "access-old", "Offline or connection issue. Attempting to connect with saved session...",
       "access-old", {"access-old", "refresh-old"}, "Stored Name"},
      {RefreshReply::forbidden, "", kPrompt, std::nullopt, {"", "refresh-old"}, "Stored Name"},
      {RefreshReply::unauthorized, "access-old", kPrompt, std::nullopt, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heard + " " + std::to_string(static_cast<int>(c.reply)));
    Rig rig;
    // Set before open(), because the dialog starts its refresh as it opens.
    rig.accounts.set_refresh_reply(c.reply);
    rig.store("Stored Name", {c.stored_access, "refresh-old"});
    auto dialog = rig.open();
    EXPECT_EQ(rig.last_spoken(), "Verifying session... Please wait.");
    ASSERT_TRUE(rig.frames_until([&] { return !dialog->waiting_for_refresh(); }));
    EXPECT_EQ(rig.last_spoken(), c.heard);
    if (c.reply == RefreshReply::unauthorized) {
      EXPECT_TRUE(rig.said("Session expired. Please log in again using your web browser."));
    }
    if (c.reply == RefreshReply::forbidden) {
      EXPECT_TRUE(rig.said("Session verification failed. Please check your internet connection or log in again."));
    }
    if (c.login_token) {
      EXPECT_EQ(rig.next_packet()["token"], *c.login_token);
      EXPECT_TRUE(dialog->waiting_for_response());
    } else {
      EXPECT_EQ(dialog->options.size(), 3u);  // the browser choices
    }
    EXPECT_EQ(rig.tokens(), c.stored_after);
    EXPECT_EQ(rig.setting("username"), c.username_after);
    // One request in each case: a bad answer is not tried again.
    EXPECT_EQ(rig.accounts.refresh_bodies().size(), 1u);
  }
}

// The limit is strict: at exactly 10.0 s the dialog still waits, at 10.001 s it gives up. What
// follows depends on whether there is an access token to go on with.
TEST(LoginDialog, ARefreshStillRunningAfterTenSecondsIsAbandoned) {
  for (const std::string stored_access : {"access-old", ""}) {
    SCOPED_TRACE(stored_access);
    Rig rig;
    rig.accounts.set_refresh_reply(testing::RefreshReply::late);
    rig.store("Stored Name", {stored_access, "refresh-old"});
    auto dialog = rig.open();
    // The request must have reached the service before the clock moves, so that the refresh is
    // really under way when it is abandoned.
    ASSERT_TRUE(wait_until([&] { return rig.accounts.refresh_bodies().size() == 1; }));
    rig.advance(10.0);
    EXPECT_TRUE(dialog->waiting_for_refresh());
    rig.advance(0.001);
    EXPECT_FALSE(dialog->waiting_for_refresh());
    if (stored_access.empty()) {
      EXPECT_EQ(rig.last_spoken(), kPrompt);
      EXPECT_EQ(spoken().size(), 2u);  // the verifying notice, then only the prompt
    } else {
      EXPECT_EQ(rig.last_spoken(), "Verification timeout. Connecting with saved session...");
      EXPECT_EQ(rig.next_packet()["token"], stored_access);
    }
    // The late answer is never read: the stored token stays.
    rig.accounts.stop();
    // A dialog still looking for the worker's result would take it in this frame.
    rig.frame();
    EXPECT_EQ(rig.tokens(), (client::Tokens{stored_access, "refresh-old"}));
  }
}

TEST(LoginDialog, BrowserWaitsFailuresAndTheBusyGuard) {
  {
    SCOPED_TRACE("no callback: time-out after more than 120 s");
    Rig rig;
    rig.use_browser(Browser::open);
    auto dialog = rig.open();
    rig.choose(1);
    ASSERT_TRUE(dialog->waiting_for_web());
    ASSERT_TRUE(dialog->web_server());
    const auto before = spoken().size();
    rig.press(Key::RETURN);  // chosen again while waiting: nothing at all
    EXPECT_EQ(spoken().size(), before);
    EXPECT_EQ(rig.browser_log().size(), 1u);
    // The 119.4 s are 0.4 from the second press and 119.0 from here. With 0.59 that makes 119.99,
    // and with 0.02 more 120.01, the first time beyond the limit.
    rig.advance(119.0);  // 119.4 s since the browser opened
    EXPECT_TRUE(dialog->waiting_for_web());
    rig.advance(0.59);  // 119.99 s
    EXPECT_EQ(rig.scene_name(), "LoginDialog");
    rig.advance(0.02);
    EXPECT_EQ(rig.last_spoken(), "Login timed out waiting for web browser authentication. Please try again.");
    EXPECT_EQ(rig.scene_name(), "MainMenu");
  }
  {
    SCOPED_TRACE("a callback without the refresh token keeps the dialog waiting");
    Rig rig;
    // The browser still follows the redirect, so the listener does get a request; the dialog goes
    // on waiting because of what the request lacks.
    rig.accounts.set_redirect_query(std::string("token=t&username=u"));  // no state, no refresh token
    auto dialog = rig.open();
    rig.choose(1);
    rig.frame();
    EXPECT_TRUE(dialog->waiting_for_web());
    EXPECT_TRUE(rig.tokens().empty());
  }
  {
    SCOPED_TRACE("the browser cannot be started; choosing again starts afresh");
    Rig rig;
    rig.use_browser(Browser::fail);
    auto dialog = rig.open();
    rig.choose(1);
    rig.frame();  // the failed command is seen on the next frame
    EXPECT_EQ(rig.last_spoken(), "Failed to open local authentication server. Please try again.");
    EXPECT_FALSE(dialog->waiting_for_web());
    EXPECT_FALSE(dialog->web_server());
    rig.use_browser(Browser::follow);
    rig.press(Key::RETURN);
    rig.frame();
    EXPECT_EQ(rig.last_spoken(), "Authentication token received. Logging in...");
    // The fake browser logs before it fails, so the failed start is the first line and the
    // successful one the second.
    const auto log = rig.browser_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0], log[1]);  // a new port and a new state
  }
  {
    SCOPED_TRACE("leaving the dialog closes its listener");
    Rig rig;
    rig.use_browser(Browser::open);
    auto dialog = rig.open();
    rig.choose(1);
    const std::string url = rig.browser_log().at(0);
    // Cuts out the digits between "port=" and "&state". With "port=" at 60 and "&state" at 70,
    // they start at 65 and number 70 - 60 - 5 = 5.
    const auto port = url.substr(url.find("port=") + 5, url.find("&state") - url.find("port=") - 5);
    rig.choose(2);  // "No, go back"
    EXPECT_EQ(rig.scene_name(), "MainMenu");
    httplib::Client late("127.0.0.1", std::stoi(port));
    // Bounds the attempt to one second of real time in case the connection is not refused at once.
    late.set_connection_timeout(1, 0);
    EXPECT_FALSE(late.Get("/callback"));
  }
}

// Brings each dialog to the point where its login is sent, then lets one ending happen. All lead
// to the main menu; they differ in what is heard and in whether the saved session survives.
TEST(LoginDialog, GameServerAnswersAndSilenceEndTheDialog) {
  // An empty act means that the server stays silent. An empty heard means that the message of a
  // lost connection must not be spoken.
  struct Case {
    std::string name;
    std::function<void()> act;
    bool logged_first;
    std::optional<std::string> heard;
    bool credentials_cleared;
  };
  // The two auth_failed cases differ by the reason alone: without one the credentials are cleared,
  // with one they are kept and the reason is spoken.
  const std::vector<Case> cases = {
      {"auth_failed", [] { answer("auth_failed"); }, false,
       "Login failed. Please verify your credentials on the website and try again.", true},
      // A refusal of the name, in the server's words: the account is fine.
      {"auth_failed with a reason",
       [] { answer("auth_failed", Json{{"action", "auth_failed"}, {"reason", "That player name is already in use."}}); },
       false, "That player name is already in use.", false},
      {"player_banned", [] { answer("player_banned"); }, false,
       "This user account has been banned. You cannot connect to the server.", false},
      {"update_client", [] { tessal::utils::publish("update_client"); }, false,
       "A new game version has been released. Please update the client to connect.", false},
      {"disconnected", [] { tessal::utils::publish("disconnected"); }, false,
       "Connection to server lost. Please try again later.", false},
      {"disconnected after logged", [] { tessal::utils::publish("disconnected"); }, true, std::nullopt, false},
      {"no answer", nullptr, false, "No response from the game server. Please try again later.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.store("Stored Name", {"access-old", "refresh-old"});
    // With a stored access token this refusal leads to a login with the saved session, without a
    // browser. It also leaves the tokens as stored, so the check at the end can compare them; a
    // full reply would have replaced the access token.
    rig.accounts.set_refresh_reply(testing::RefreshReply::forbidden);
    auto dialog = rig.open();
    ASSERT_TRUE(rig.frames_until([&] { return dialog->waiting_for_response(); }));
    (void)rig.next_packet();
    if (c.logged_first) answer("logged");  // terms not accepted: the terms menu
    const auto before = spoken().size();
    if (c.act) {
      c.act();
    } else {
      // Waiting for the refresh did not move the clock, so these are the first seconds since the
      // login: 24.99 s is within the limit of 25, 25.01 s is past it.
      rig.advance(24.99);
      EXPECT_EQ(rig.scene_name(), "LoginDialog");
      rig.advance(0.02);
    }
    EXPECT_EQ(rig.scene_name(), "MainMenu");
    if (c.heard) {
      EXPECT_TRUE(rig.said(*c.heard));
    } else {
      // Only the main menu's own words after the switch.
      for (std::size_t i = before; i < spoken().size(); ++i) {
        EXPECT_NE(spoken()[i], "Connection to server lost. Please try again later.");
      }
    }
    if (c.credentials_cleared) {
      EXPECT_TRUE(rig.tokens().empty());
      EXPECT_EQ(rig.setting("username"), "");
    } else {
      EXPECT_EQ(rig.tokens(), (client::Tokens{"access-old", "refresh-old"}));
      EXPECT_EQ(rig.setting("username"), "Stored Name");
    }
  }
}

TEST(LoginDialog, StrayRefusalsAndMissingSessionsLeaveNoDeadEnd) {
  {
    SCOPED_TRACE("auth_failed with nothing pending keeps the credentials");
    Rig rig;
    rig.store("Stored Name", {"access-old", ""});  // no refresh token: the browser choices
    auto dialog = rig.open();
    // The dialog has sent no login, so the refusal answers nothing of its own and must not cost
    // the player the saved session.
    answer("auth_failed");
    EXPECT_EQ(rig.scene_name(), "LoginDialog");
    EXPECT_EQ(rig.tokens().access, "access-old");
  }
  {
    SCOPED_TRACE("no session: the saved-session login says so, then the browser choices");
    Rig rig;
    // Closed before the dialog opens, so its login finds no session. The Rig's destructor calls
    // close() again, which therefore has to bear a second call.
    client::close();
    rig.store("Stored Name", {"access-old", "refresh-old"});
    rig.accounts.set_refresh_reply(testing::RefreshReply::server_error);
    auto dialog = rig.open();
    ASSERT_TRUE(rig.frames_until([&] { return rig.said("Network client not available."); }));
    // The choices are there after one more frame, not necessarily in the one that spoke the
    // message.
    rig.frame();
    EXPECT_EQ(dialog->options.size(), 3u);
    EXPECT_EQ(rig.last_spoken(), kPrompt);
  }
  {
    SCOPED_TRACE("a cancelled name box on the silent path offers the browser choices");
    Rig rig;
    rig.store("Stored Name", {"access-old", "refresh-old"});
    auto dialog = rig.open();
    ASSERT_TRUE(rig.frames_until([&] { return dialog->waiting_for_response(); }));
    answer("profile_name_required");
    rig.choose(1);
    ASSERT_TRUE(dialog->profile_name_input());
    // Cancelling the box is followed by a frame, in which the dialog falls back to the browser
    // choices; no browser was used before on this path.
    rig.press(Key::ESCAPE);
    rig.frame();
    EXPECT_FALSE(dialog->profile_name_input());
    EXPECT_EQ(dialog->options.size(), 3u);
    EXPECT_EQ(rig.last_spoken(), kPrompt);
  }
  {
    SCOPED_TRACE("declining the terms");
    Rig rig;
    auto dialog = rig.open();
    // Unlike a refusal, this answer is acted on even with no login pending, which spares the test
    // the whole sign-in.
    answer("logged");
    // Row 4 is the one after "Accept and continue" in the terms menu.
    rig.choose(4);
    EXPECT_TRUE(rig.said("You must accept the Terms of Service and Privacy Policy to play Duskward."));
    EXPECT_EQ(rig.scene_name(), "MainMenu");
  }
  {
    SCOPED_TRACE("terms accepted before: straight to the lobby");
    // The version is written out here and has to equal client::TERMS_VERSION. When that constant
    // changes, this line must follow, or the terms menu opens in place of the lobby.
    Rig rig("[settings]\nfirst_start = False\naccepted_terms_version = 2026-09-21\n");
    auto dialog = rig.open();
    answer("logged");
    ASSERT_GE(spoken().size(), 2u);
    EXPECT_EQ(spoken()[spoken().size() - 2], "Login successful. Welcome!");
    EXPECT_EQ(rig.last_spoken(), "Loading resources, please wait...");
    EXPECT_EQ(rig.scene_name(), "SafeZone");
  }
}

// Both modes end alike: the address is handed to the browser once, the notice is spoken and the
// main menu follows, whether or not the browser starts.
TEST(RegistrationDialog, OpensTheSignUpPageOrNotAndGoesBack) {
  for (const Browser mode : {Browser::follow, Browser::fail}) {
    Rig rig;
    rig.use_browser(mode);
    menus::switch_scene("RegistrationDialog");
    auto dialog = std::dynamic_pointer_cast<RegistrationDialog>(rig.scene());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(rig.last_spoken(), dialog->prompt_text());
    rig.press(Key::DOWN);  // the prompt again; it cannot be chosen
    EXPECT_EQ(rig.last_spoken(), dialog->prompt_text());
    // RETURN on the prompt's row must do nothing: the dialog stays.
    rig.press(Key::RETURN);
    EXPECT_EQ(rig.scene_name(), "RegistrationDialog");
    rig.press(Key::DOWN);
    rig.press(Key::RETURN);
    EXPECT_TRUE(rig.said("Opening web browser..."));
    // Comparing the whole log also shows that the RETURN on the prompt started no browser.
    EXPECT_EQ(rig.browser_log(), std::vector<std::string>{rig.accounts.base() + "/accounts/signup/"});
    EXPECT_EQ(rig.scene_name(), "MainMenu");
  }
}

}  // namespace
}  // namespace game_client::game_components::dialogs
