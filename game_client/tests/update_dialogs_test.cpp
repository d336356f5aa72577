// The main menu's manual check: what the player hears and which screen
// follows, for an offer, no offer and each kind of failure (loopback
// stand-in; speech recorded in memory; scene switches seen on the bus).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "game_client/testing/update_service.hpp"
#include "game_client/tests/support/update_fixtures.hpp"
#include "game_client/update/gui.hpp"
#include "game_client/update/update.hpp"
#include "game_client/update/updater.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/output_backends.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/topics.hpp"

namespace {

namespace fs = std::filesystem;
namespace up = game_client::update;
using game_client::testing::Route;

// The factory in SetUp hands its recorders to the speech code, where a test cannot reach them, so
// they all write into this one list. It outlives a single test and has to be cleared before a new
// check is judged.
std::vector<std::string>& spoken() {
  static std::vector<std::string> lines;
  return lines;
}

class Recorder : public tessal::core::output::SpeechOutput {
 public:
  void output(const std::string& text, bool) override { spoken().push_back(text); }
};

constexpr const char* kManifest = "/duskward/public/update.json";

class ManualCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    tessal::core::output::set_factory([] { return std::make_unique<Recorder>(); });
    ca = game_client::testing::make_test_ca(work.path() / "ca");
    service = std::make_unique<game_client::testing::UpdateService>(ca);
    up::UpdateLimits limits;
    limits.stall_seconds = 1;
    up::set_service_for_testing(up::ServiceSettings{service->url(kManifest), ca.ca_file, limits});
    // A switch that carries an object is noted as "(object)" and the object is kept for the test
    // to inspect; a switch by name is noted under that name.
    switches = tessal::utils::Subscription("change-game-object", [this](const tessal::utils::Kwargs& kwargs) {
      if (kwargs.get_object<tessal::core::GameObject>("game_object")) {
        scenes.push_back("(object)");
        last_object = kwargs.get_object<tessal::core::GameObject>("game_object");
      } else {
        scenes.push_back(kwargs.get_string("game_object_name"));
      }
    });
  }
  void TearDown() override { up::set_service_for_testing(std::nullopt); }

  // Both records are emptied first, so the expectations after it see what this one check did and
  // nothing from the case before.
  void check() {
    spoken().clear();
    scenes.clear();
    up::do_update();
  }

  tessal::testing::TempDir work;
  game_client::testing::TestCa ca;
  std::unique_ptr<game_client::testing::UpdateService> service;
  tessal::utils::Subscription switches;
  std::vector<std::string> scenes;
  std::shared_ptr<tessal::core::GameObject> last_object;
};

TEST_F(ManualCheck, EachOutcomeIsToldAsThePlayerNeedsIt) {
  const std::string info = "Unable to find update information. Please try again later.";
  const std::string sha(64, 'b');
  struct Case {
    std::string name;
    Route route;
    std::vector<std::string> speech;
    std::vector<std::string> scenes;
  };
  const std::vector<Case> cases = {
      {"up to date", Route{200, update_fixtures::manifest("2026.9.25", "https://127.0.0.1/p.zip", sha)}, {}, {}},
      {"404", Route{404, "no"}, {info}, {"MainMenu"}},
      {"500", Route{500, "no"}, {info}, {"MainMenu"}},
      {"not JSON", Route{200, "<html>"}, {info}, {"MainMenu"}},
      {"stalled", [] {
         // Five of the fifty bytes arrive and then nothing, so the one-second stall limit set in
         // SetUp has to end the check.
         Route r{200, std::string(50, ' ')};
         r.stall_after = 5;
         return r;
       }(),
       {info}, {"MainMenu"}},
  };
  for (const auto& c : cases) {
    service->set(kManifest, c.route);
    check();
    EXPECT_EQ(spoken(), c.speech) << c.name;
    EXPECT_EQ(scenes, c.scenes) << c.name;
  }
  // Stopped last because the cases above need its answers. A server that answers badly gives the
  // information line and the main menu; one that cannot be reached gives a different line and no
  // scene switch.
  service->stop();
  check();
  EXPECT_EQ(spoken(), std::vector<std::string>{"Unable to find Duskward update server. Please try again later."});
  EXPECT_TRUE(scenes.empty());
}

TEST_F(ManualCheck, AnOfferSpeaksOnlyItsTextAndRestsOnYes) {
  service->set(kManifest, Route{200, update_fixtures::manifest("2099.1.1", "https://127.0.0.1/p.zip", std::string(64, 'c'))});
  check();
  EXPECT_EQ(spoken(), std::vector<std::string>{up::kOfferText});
  // Fatal on a mismatch, because the menu below is taken from the object that came with this
  // switch.
  ASSERT_EQ(scenes, std::vector<std::string>{"(object)"});
  auto menu = std::dynamic_pointer_cast<tessal::ui::Menu>(last_object);
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->options.size(), 3U);
  EXPECT_EQ(menu->options[1]->text, "Yes");
  EXPECT_EQ(menu->options[2]->text, "No");
  // Counted from zero, so 1 is the "Yes" checked above and Return alone would accept.
  EXPECT_EQ(menu->selected, 1);
  EXPECT_FALSE(menu->first);
  // "No" returns to a new main menu.
  scenes.clear();
  up::update_handler("cancel");
  EXPECT_EQ(scenes, std::vector<std::string>{"MainMenu"});
}

}  // namespace
