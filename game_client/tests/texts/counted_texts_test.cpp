// Counts as each offered language says them: the count of connected
// players the server reports, read through the catalogues the build leaves
// beside the program, at the counts where languages part ways (one; two;
// five; twenty-one, which Russian says like one and Romanian with "de").
// And the offline server beside the client carries the server's own
// catalogues, so what it tells the player is in his language too.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game_client/game_components/maps/play/play_support.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/mo_catalog.hpp"

namespace {

namespace fs = std::filesystem;
using tessal::core::MoCatalog;

// TESSAL_BINARY_DIR is a compile definition, so the path is fixed when the test is built. Both
// tests read finished build output under it, which means the client's catalogues and the offline
// server's folder must be in place before they run.
const fs::path kBuiltClient = fs::path(TESSAL_BINARY_DIR) / "game_client";

// What a player hears for 1, 2, 5 and 21 players connected.
const std::map<std::string, std::vector<std::string>>& expected_player_counts() {
  // Built on the first call and shared afterwards. The four texts of a row stand in the order of
  // the counts 1, 2, 5, 21 in the test below, which pairs them by index. A new count needs a new
  // text in each row at the same position.
  static const std::map<std::string, std::vector<std::string>> table{
      {"en",
       {"There is 1 player connected", "There are 2 players connected", "There are 5 players connected",
        "There are 21 players connected"}},
      {"da",
       {"Der er 1 spiller tilsluttet", "Der er 2 spillere tilsluttet", "Der er 5 spillere tilsluttet",
        "Der er 21 spillere tilsluttet"}},
      {"de",
       {"Es ist 1 Spieler verbunden", "Es sind 2 Spieler verbunden", "Es sind 5 Spieler verbunden",
        "Es sind 21 Spieler verbunden"}},
      {"es",
       {"Hay 1 jugador conectado", "Hay 2 jugadores conectados", "Hay 5 jugadores conectados",
        "Hay 21 jugadores conectados"}},
      {"fi", {"Pelaajia paikalla: 1", "Pelaajia paikalla: 2", "Pelaajia paikalla: 5", "Pelaajia paikalla: 21"}},
      {"it",
       {"C'è 1 giocatore connesso", "Ci sono 2 giocatori connessi", "Ci sono 5 giocatori connessi",
        "Ci sono 21 giocatori connessi"}},
      {"ja",
       {"1人のプレイヤーが接続しています", "2人のプレイヤーが接続しています", "5人のプレイヤーが接続しています",
        "21人のプレイヤーが接続しています"}},
      {"pl",
       {"Liczba połączonych graczy: 1", "Liczba połączonych graczy: 2", "Liczba połączonych graczy: 5",
        "Liczba połączonych graczy: 21"}},
      {"pt",
       {"Há 1 jogador conectado", "Há 2 jogadores conectados", "Há 5 jogadores conectados",
        "Há 21 jogadores conectados"}},
      {"ro",
       {"Este 1 jucător conectat", "Sunt 2 jucători conectați", "Sunt 5 jucători conectați",
        "Sunt 21 de jucători conectați"}},
      {"ru", {"Игроков в сети: 1", "Игроков в сети: 2", "Игроков в сети: 5", "Игроков в сети: 21"}},
      {"sr",
       {"Број повезаних играча: 1", "Број повезаних играча: 2", "Број повезаних играча: 5",
        "Број повезаних играча: 21"}},
      {"tr", {"1 oyuncu bağlı", "2 oyuncu bağlı", "5 oyuncu bağlı", "21 oyuncu bağlı"}},
  };
  return table;
}

TEST(CountedTexts, ThePlayersConnectedAreCountedAsEachLanguageSaysIt) {
  // The loop visits just the rows of the table, so a language dropped from it would go untested
  // without this check.
  ASSERT_EQ(expected_player_counts().size(), 13u);
  const std::vector<unsigned long> counts{1, 2, 5, 21};
  for (const auto& [code, heard] : expected_player_counts()) {
    SCOPED_TRACE(code);
    if (code == "en") {
      tessal::core::i18n::install(nullptr);  // the texts themselves
    } else {
      // Installing replaces the catalogue of the previous round, so the _n call below answers in
      // this row's language.
      tessal::core::i18n::install(std::make_shared<const MoCatalog>(
          MoCatalog::load(kBuiltClient / "locales" / code / "LC_MESSAGES" / "duskward.mo")));
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
      // The count is used twice: as a number it selects the plural form, and as text it fills {0}.
      // For Romanian and 21 the form with "de" is chosen first, then filled to "Sunt 21 de
      // jucători conectați".
      const std::string said = game_client::game_components::maps::play::support::fill(
          tessal::core::i18n::_n("There is {0} player connected", "There are {0} players connected", counts[i]),
          {std::to_string(counts[i])});
      EXPECT_EQ(said, heard[i]) << counts[i] << " players";
    }
  }
  // The installed catalogue outlasts the test. The map is sorted by code, so Turkish would stay in
  // force for later tests of the same process.
  tessal::core::i18n::install(nullptr);
}

TEST(CountedTexts, TheOfflineServerCarriesTheServersCataloguesAndMaps) {
  const fs::path dir = kBuiltClient / "offline-server";
  // Here English has a catalogue file too, unlike in the test above, where the texts in the code
  // serve.
  for (const char* code : {"en", "es", "ru"}) {
    const auto file = dir / "locales" / code / "LC_MESSAGES" / "server.mo";
    // An assertion, so that a missing file stops the test with its path before the load is tried.
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    const MoCatalog catalogue = MoCatalog::load(file);
    EXPECT_NE(catalogue.find("Safe zone"), nullptr) << code;
  }
  const MoCatalog es = MoCatalog::load(dir / "locales" / "es" / "LC_MESSAGES" / "server.mo");
  // The pointer is dereferenced on the next line, hence the assertion first. The lookup goes by
  // the singular text, with 2 selecting the form, and the result still holds {0} for the caller to
  // fill.
  ASSERT_NE(es.find_plural("You have killed {0} zombie", 2), nullptr);
  EXPECT_EQ(*es.find_plural("You have killed {0} zombie", 2), "Has matado {0} zombis");
  EXPECT_TRUE(fs::is_regular_file(dir / "map_definitions" / "vrl.yaml"));
}

}  // namespace
