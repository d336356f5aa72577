// A first start in each offered language, played by the real headless client
// beside its real offline server child and a loopback update service: the
// language is picked with the keys on the first-start screen (whose list is
// spoken in English), then the donation dialog, the main menu, the update
// offer of the main menu's "Check for updates" with its Yes and No, and the
// offline match's round start are heard in that language. What the language
// must sound like is read from its built catalogue: the run checks that the
// client speaks through it, and that no line it spoke after the choice is an
// English text its catalogue translates. No catalogue error is logged.
//
// CI walks one language (Japanese: another script, and a Yes and No unlike
// English's); the other twelve are the same test, disabled, for runs by hand
// (--gtest_also_run_disabled_tests).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game_client/game_components/first_start_handler.hpp"
#include "game_client/testing/update_service.hpp"
#include "game_client/tests/e2e/admin_probe.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "game_client/tests/support/update_fixtures.hpp"
#include "game_client/tools/textcheck/text_catalogue.hpp"
#include "game_client/update/gui.hpp"
#include "tessal/core/mo_catalog.hpp"

namespace first_start_languages {
namespace {

namespace fs = std::filesystem;
using namespace headless_run;

constexpr const char* kManifestPath = "/duskward/public/update.json";
constexpr const char* kWelcome = "It seems this is the first time you open Duskward\\..*";

// A language's catalogue as the client reads it; English is the texts.
class Catalogue {
 public:
  static fs::path path(const std::string& code) {
    return kBin / "locales" / code / "LC_MESSAGES" / "duskward.mo";
  }
  explicit Catalogue(const std::string& code) {
    if (code != "en") mo_ = tessal::core::MoCatalog::load(path(code));
  }
  std::string operator()(const std::string& text) const {
    const std::string* found = mo_.find(text);
    return found != nullptr && !found->empty() ? *found : text;
  }

 private:
  tessal::core::MoCatalog mo_;
};

// The language's place in the first start's list (English first).
std::size_t listed_at(const std::string& code) {
  const auto& languages = game_client::game_components::first_start_languages();
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (languages[i].first == code) return i;
  }
  ADD_FAILURE() << code << " is not offered on the first start";
  return 0;
}

class FirstStartLanguages : public admin_probe::OfflineMatchRun,
                            public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    OfflineMatchRun::SetUp();
    // A machine the game never started on.
    work.write("app/config/game.conf",
               "[settings]\nplay_logo_on_startup = False\noffline_zombie_mode = easy\n");
    ca = game_client::testing::make_test_ca(work.path() / "ca");
    service = std::make_unique<game_client::testing::UpdateService>(ca);
    const std::string package =
        update_fixtures::make_zip(work.path() / "p.zip", {{"bootstrap-lin.sh", "#!/bin/sh\n"}});
    service->set("/pkg/update.zip", game_client::testing::Route{200, package});
    service->set(kManifestPath, game_client::testing::Route{
                                    200,
                                    update_fixtures::manifest("2099.1.1", service->url("/pkg/update.zip"),
                                                              update_fixtures::sha256_hex(package)),
                                    "application/json"});
    temp_root = work.path() / "tmp";
    fs::create_directories(temp_root);
  }

  std::vector<std::string> options() const {
    return {"--real-clock",      "--update-endpoint", service->url(kManifestPath), "--update-ca",
            ca.ca_file.string(), "--update-temp",     temp_root.string()};
  }

  game_client::testing::TestCa ca;
  std::unique_ptr<game_client::testing::UpdateService> service;
  fs::path temp_root;
};

// The extracted text that starts with `start` (the long ones are kept in
// the code, not here).
std::string text_starting(const std::vector<game_client::textcheck::Text>& texts, const std::string& start) {
  for (const auto& text : texts) {
    if (text.msgid.rfind(start, 0) == 0) return text.msgid;
  }
  ADD_FAILURE() << "no text starts with \"" << start << "\"";
  return start;
}

// Every key is pressed once its prompt has been spoken; a fresh menu's first
// DOWN says its first line again.
std::string script_for(const std::string& code, const Catalogue& in, const std::string& donation) {
  const std::string offer = game_client::update::kOfferText;
  std::string round_start = in("Round {0} has started!");
  round_start.replace(round_start.find("{0}"), 3, "1");
  const std::size_t at = listed_at(code);
  std::string script;
  const auto step = [&script](const std::string& line) { script += line + "\n"; };
  const auto presses = [&step](const std::string& key, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i) step("key " + key);
  };
  step("cap 100000");
  // The start-up check's offer comes before the choice: in English.
  step("wait speech " + offer);
  step("key DOWN");
  step("wait speech No");
  step("key RETURN");
  step("wait scene FirstStartHandler");
  step("wait speech-match " + std::string(kWelcome));
  // The menus answer at once: a missing line fails in seconds, not minutes.
  step("cap 6000");
  presses("DOWN", at + 2);
  step("wait speech " + game_client::game_components::first_start_languages()[at].second);
  step("key RETURN");
  step("wait speech " + in(donation));
  step("expect setting settings.language " + code);
  presses("DOWN", 3);
  step("wait speech " + in("Continue to game"));
  step("key RETURN");
  step("wait scene MainMenu");
  step("key DOWN");
  step("wait speech " + in("Connect to server"));
  presses("DOWN", 3);
  step("wait speech " + in("Check for updates"));
  step("key RETURN");
  step("wait speech " + in(offer));
  step("key DOWN");
  step("wait speech " + in("No"));
  step("key UP");
  step("wait speech " + in("Yes"));
  step("key DOWN");
  step("wait speech " + in("No"));
  step("key RETURN");
  // The offer gives way to a new main menu: a press that still reaches the
  // offer only says its last item again.
  step("repeat DOWN every 30 until speech " + in("Play offline"));
  step("key RETURN");
  step("wait speech " + in("Starting offline game..."));
  // The offline server's start and the match's loading take their time.
  step("cap 100000");
  step("wait scene VelvetReel");
  step("wait speech " + round_start);
  step("quit");
  return script;
}

TEST_P(FirstStartLanguages, TheMenusTheUpdateOfferAndTheRoundStartAreSpokenInTheChosenLanguage) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  const std::string code = GetParam();
  ASSERT_TRUE(code == "en" || fs::exists(Catalogue::path(code)))
      << "the build left no catalogue for " << code;
  const Catalogue in(code);
  const auto texts = game_client::textcheck::texts_of(game_client::textcheck::parse_po(
      game_client::textcheck::read_text_file((kBin / "duskward.pot").string())));
  const std::string donation = text_starting(texts, "Thank you for choosing your language.");
  const int status = run(work, "first-start", app, script_for(code, in, donation), options(), env());
  ASSERT_EQ(status, 0) << diagnostics(work, "first-start", app);

  // From the donation text on, no line the client spoke is an English text
  // that the language's catalogue translates.
  bool chosen = false;
  std::vector<std::string> english;
  for (const auto& line : lines(app / "speech.log")) {
    chosen = chosen || line == in(donation);
    if (!chosen) continue;
    for (const auto& text : texts) {
      if (line == text.msgid && in(text.msgid) != text.msgid) english.push_back(line);
    }
  }
  EXPECT_TRUE(english.empty()) << "spoken in English after choosing " << code << ": " << english.front();

  std::string log;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(app / "logs", ec)) log += read(entry.path());
  for (const char* error :
       {"Language not available", "Failed to install translations", "Refusing language code"}) {
    EXPECT_EQ(log.find(error), std::string::npos) << "the client's logs hold \"" << error << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Japanese, FirstStartLanguages, ::testing::Values("ja"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });
INSTANTIATE_TEST_SUITE_P(DISABLED_EveryOtherLanguage, FirstStartLanguages,
                         ::testing::Values("en", "da", "de", "es", "fi", "it", "pl", "pt", "ro", "ru", "sr",
                                           "tr"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace first_start_languages
