// The client's own catalogues as the build leaves them beside the program:
// every language the first-start screen or the interface-language menu
// offers has one, and it translates every text the client can say (the texts
// the build extracted from the client's and the engine's code, and the
// action and movement names the bindings menus make from the action table),
// with the placeholders of the English text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game_client/game_components/first_start_handler.hpp"
#include "game_client/game_components/menus/bindings_menu.hpp"
#include "game_client/game_components/menus/language_menus.hpp"
#include "game_client/input/actions.hpp"
#include "game_client/input/bindings.hpp"
#include "game_client/tools/textcheck/text_catalogue.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/mo_catalog.hpp"

namespace {

namespace fs = std::filesystem;
namespace tc = game_client::textcheck;
using game_client::game_components::menus::Target;

const fs::path kApp = fs::path(TESSAL_BINARY_DIR) / "game_client";
// How many faults a failure lists before it only counts the rest.
constexpr std::size_t kFaultsShown = 40;

void add_once(std::vector<std::string>& codes, const std::string& code) {
  for (const auto& known : codes) {
    if (known == code) return;
  }
  codes.push_back(code);
}

// The codes the two language choosers hand to the translation set-up.
std::vector<std::string> offered_languages() {
  std::vector<std::string> codes;
  for (const auto& [code, name] : game_client::game_components::first_start_languages())
    add_once(codes, code);
  game_client::game_components::menus::InterfaceLanguageMenu menu;
  for (const auto& item : menu.options) {
    const std::string code = item->event_data.get_string("langcode");
    if (!code.empty()) add_once(codes, code);
  }
  return codes;
}

// What the client can say: the extracted texts, and the labels the
// bindings menus build at run time and pass through `_`.
std::vector<tc::Text> client_texts() {
  auto texts = tc::texts_of(tc::parse_po(tc::read_text_file((kApp / "duskward.pot").string())));
  for (const auto action : game_client::input::all_actions()) {
    Target target;
    target.value = action;
    texts.push_back({target.label(), "the bindings menus' action names"});
  }
  for (const auto& axis : game_client::input::axis_names()) {
    texts.push_back({Target{axis, true}.label(), "the keyboard bindings menu's movement names"});
  }
  return texts;
}

std::string listed(const std::vector<std::string>& faults) {
  std::string out;
  for (std::size_t i = 0; i < faults.size() && i < kFaultsShown; ++i) out += faults[i] + "\n";
  if (faults.size() > kFaultsShown)
    out += "... and " + std::to_string(faults.size() - kFaultsShown) + " more\n";
  return out;
}

TEST(ClientCatalogues, EveryOfferedLanguageTranslatesEveryTextTheClientSays) {
  const auto languages = offered_languages();
  ASSERT_EQ(languages.size(), 13U) << "the first start and the language menu offer thirteen languages";
  const auto texts = client_texts();
  const tessal::core::LocalizationManager manager("duskward", kApp / "locales");
  std::vector<std::string> faults;
  for (const auto& code : languages) {
    if (code == "en") continue;  // the texts themselves
    bool available = false;
    for (const auto& [known, name] : manager.get_available_languages())
      available = available || known == code;
    if (!available) {
      faults.push_back(code + ": no catalogue in " + (kApp / "locales").string());
      continue;
    }
    tessal::core::MoCatalog catalogue;
    try {
      catalogue = tessal::core::MoCatalog::load(kApp / "locales" / code / "LC_MESSAGES" / "duskward.mo");
    } catch (const std::exception& e) {
      faults.push_back(code + ": " + e.what());
      continue;
    }
    for (const auto& text : texts) {
      if (!text.msgid_plural.empty()) {
        // A counted text: a form for every count, each filling in what the
        // English forms do.
        for (const unsigned long n : {0ul, 1ul, 2ul, 5ul, 11ul, 21ul, 22ul, 101ul}) {
          const std::string* form = catalogue.find_plural(text.msgid, n);
          if (form == nullptr) {
            faults.push_back(code + ": no form of \"" + text.msgid + "\" for " + std::to_string(n) + " (" +
                             text.where + ")");
          } else if (tc::placeholders(*form) != tc::placeholders(text.msgid_plural)) {
            faults.push_back(code + ": \"" + *form + "\" does not fill in what \"" + text.msgid_plural + "\" does");
          }
        }
        continue;
      }
      const std::string* translation = catalogue.find(text.msgid);
      if (translation == nullptr || translation->empty()) {
        faults.push_back(code + ": no translation of \"" + text.msgid + "\" (" + text.where + ")");
      } else if (tc::placeholders(*translation) != tc::placeholders(text.msgid)) {
        faults.push_back(code + ": \"" + *translation + "\" does not fill in what \"" + text.msgid +
                         "\" does");
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " fault(s):\n" << listed(faults);
}

// The extractor reads the code itself: texts kept in constants and tables,
// both arms of a conditional, a loop over literals and the engine widgets'
// own texts are all among the texts every catalogue must translate.
TEST(ClientCatalogues, TheExtractedTextsHoldConstantsTablesConditionalsLoopsAndTheWidgetsTexts) {
  const auto texts = tc::texts_of(tc::parse_po(tc::read_text_file((kApp / "duskward.pot").string())));
  struct Case {
    const char* form;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"a named constant",
       "There is an update available. Would you like to download and install it now? In order to install the "
       "update, "
       "the game will be restarted."},
      {"a constant of a conditional's arm", "The update could not be installed. Please try again later."},
      {"a conditional's arm", "%s second"},
      {"a conditional's other arm", "%s seconds"},
      {"a loop over literals", "Server announces"},
      {"a table's label", "Player sounds"},
      {"a table of instructions", "Hold sprint and run for several steps."},
      {"a table of names", "Serbian"},
      {"a literal in a call", "Round {0} has started!"},
      {"a text a helper translates", "Too many network events arrived while loading."},
      {"an engine widget's text", "All text selected"},
      {"an engine widget's constant", "password text cannot be copied"},
  };
  for (const auto& c : cases) {
    bool found = false;
    for (const auto& text : texts) found = found || text.msgid == c.text;
    EXPECT_TRUE(found) << c.form << ": \"" << c.text << "\" was not extracted";
  }
}

}  // namespace
