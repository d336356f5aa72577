// An offline match in Spanish and in Russian, run by duskward-headless beside
// the real `server --offline` child it starts: what the server tells the
// player (his kills, K; a teammate's whereabouts, F1; the players and where
// they are, Tab, with the match's name; an administrator's reply through the
// debug menu, F10) is spoken in the player's chat language, counts in their
// right form, and never a key such as "location_vrl".
#include <gtest/gtest.h>

#include <string>

#include "game_client/application.hpp"
#include "game_client/tests/support/headless_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using tessal::testing::TempDir;

// What a run presses keys for and waits to hear, in one language.
struct Language {
  const char* code;           // the interface language
  const char* chat;           // the chat language the server answers in
  const char* play_offline;   // the main menu's item
  const char* starting;       // its answer
  const char* kills;          // K with no kill yet, as the server says it
  const char* at;             // the status text between the name and the place
  const char* invalid;        // F2 with one player
  const char* players;        // Tab's count line for one player
  const char* debug_menu;
  const char* give_points;
  const char* amount;
  const char* select_player;
  const char* you;            // the player's own entry
  const char* received;       // the server's reply to one point
};

const Language kSpanish{"es",
                        "spanish",
                        "Jugar sin conexión",
                        "Iniciando el juego sin conexión...",
                        "Server: Has matado 0 zombis",
                        " está en ",
                        "Jugador no válido",
                        "Hay 1 jugador conectado",
                        "Menú de depuración",
                        "Dar puntos",
                        "Escribe la cantidad de puntos:",
                        "Elige un jugador:",
                        "player (tú)",
                        "Server: Has recibido 1 punto"};
const Language kRussian{"ru",
                        "russian",
                        "Играть офлайн",
                        "Запуск офлайн-игры...",
                        "Server: Вы убили 0 зомби",
                        " находится в точке ",
                        "Недопустимый игрок",
                        "Игроков в сети: 1",
                        "Меню отладки",
                        "Выдать очки",
                        "Введите количество очков:",
                        "Выберите игрока:",
                        "player (вы)",
                        "Server: Вы получили 1 очко"};

class MatchLanguagesHeadless : public ::testing::Test {
 protected:
  void run_in(const Language& l) {
    if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
    ::unsetenv("DUSKWARD_SPEECH_LOG");
    const fs::path app = work.path() / "app";
    work.write("app/config/game.conf", std::string("[settings]\nfirst_start = False\nplay_logo_on_startup = False\n"
                                                   "offline_zombie_mode = easy\nlanguage = ") +
                                           l.code + "\nchat_language = " + l.chat + "\n");
    // Frames run at the real clock's pace: each cap is a bound in frames of
    // a sixtieth of a second, not a pace.
    const std::string script = std::string("cap 100000\n") +
                               "wait scene MainMenu\n"
                               "cap 3000\n"
                               "key DOWN\n"
                               "key DOWN\n"
                               "wait speech " + l.play_offline + "\n"
                               "key RETURN\n"
                               "wait speech " + l.starting + "\n"
                               "cap 6000\n"
                               "wait scene VelvetReel\n"
                               "wait player\n"
                               "cap 1200\n"
                               "key K\n"
                               "wait speech " + l.kills + "\n"
                               "key F1\n"
                               "wait speech-match Server: player" + l.at + "-?[0-9]+, -?[0-9]+\\. ?\n"
                               "key F2\n"
                               "wait speech " + l.invalid + "\n"
                               "key TAB\n"
                               "wait speech " + l.players + "\n"
                               "wait speech player (Velvet Reel)\n"
                               "key F10\n"
                               "wait speech " + l.debug_menu + "\n"
                               "key DOWN\n"
                               "key DOWN\n"
                               "key DOWN\n"
                               "wait speech " + l.give_points + "\n"
                               "key RETURN\n"
                               "wait speech " + l.amount + "\n"
                               "type 1\n"
                               "key RETURN\n"
                               "wait speech " + l.select_player + "\n"
                               "key DOWN\n"
                               "wait speech " + l.you + "\n"
                               "key RETURN\n"
                               "wait speech " + l.received + "\n"
                               "quit\n";
    const int status = run(work, "match", app, script, {"--real-clock"},
                           {"DUSKWARD_CLIENT_VERSION=" + game_client::application::version()});
    ASSERT_EQ(status, 0) << diagnostics(work, "match", app);
    const std::string speech = read(app / "speech.log");
    for (const char* english : {"location_vrl", "You have killed", " is at ", "You've received", "{0}", "{1}"})
      EXPECT_EQ(speech.find(english), std::string::npos) << english << " in:\n" << speech;
    EXPECT_TRUE(offline_children(app / "offline-server/server").empty());
  }

  TempDir work;
};

TEST_F(MatchLanguagesHeadless, SpanishServerTextsAreSpokenInSpanish) { run_in(kSpanish); }

TEST_F(MatchLanguagesHeadless, RussianServerTextsAreSpokenInRussian) { run_in(kRussian); }

}  // namespace
