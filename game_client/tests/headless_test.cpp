// The real client start-up, run by duskward-headless under scripts: the
// first start with its language choice and donation dialog, a second start,
// and a damaged start-up pack.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "game_client/pack_format.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace {

using tessal::testing::TempDir;

const std::filesystem::path kBin = std::filesystem::path(TESSAL_BINARY_DIR) / "game_client";

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::filesystem::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs one script; the exit status of duskward-headless.
int run(const TempDir& work, const std::filesystem::path& app, const std::string& script) {
  const auto file = work.write("script-" + std::to_string(std::rand()), script);
  const std::string command = (kBin / "duskward-headless").string() + " " + file.string() + " " + app.string() +
                              " > " + (work.path() / "out.txt").string() + " 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Seconds of the WAV (float32 stereo at 48 kHz) between the first and the
// last sample above the silence threshold.
// The audible span of the render, from its first audible sample to its last
// one within `within` seconds of that first sample (later sounds ignored).
double audible_seconds(const std::filesystem::path& wav, double within = 1e9) {
  const std::string data = read(wav);
  const auto at = data.find("data");
  if (at == std::string::npos) return 0.0;
  const std::size_t start = at + 8;
  const std::size_t count = (data.size() - start) / sizeof(float);
  const auto* samples = reinterpret_cast<const float*>(data.data() + start);
  std::ptrdiff_t first = -1, last = -1;
  const double limit = within * 2.0 * 48000.0;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::abs(samples[i]) > 1e-3F) {
      if (first >= 0 && static_cast<double>(static_cast<std::ptrdiff_t>(i) - first) > limit) break;
      if (first < 0) first = static_cast<std::ptrdiff_t>(i);
      last = static_cast<std::ptrdiff_t>(i);
    }
  }
  return first < 0 ? 0.0 : static_cast<double>(last - first) / 2.0 / 48000.0;
}

const char* kWelcome =
    "It seems this is the first time you open Duskward. Please choose a default language. This language will be "
    "used in the game interface. You can set the language used for chats in the servers and also for player "
    "dialogs from the settings menu in the next screen.";

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    // A browser that writes down what it was asked to open.
    const auto xdg = work.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " +
                                                    (work.path() / "browser.txt").string() + "\n");
    ::chmod(xdg.c_str(), 0755);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", ((work.path() / "bin").string() + ":" + (path ? path : "")).c_str(), 1);
    // The run picks its own transcript inside its directory.
    ::unsetenv("DUSKWARD_SPEECH_LOG");
  }
  TempDir work;
};

TEST_F(Headless, FirstStartChoosesRussianThenTheSecondStartGoesStraightToTheMainMenu) {
  const auto app = work.path() / "app";
  std::string script =
      "cap 100000\n"
      "wait speech Loading sounds... This may take a while\n"
      "wait speech Loading resources, please wait...\n"
      "wait scene Logo\n"
      "wait sound logo\n"
      "wait frames 30\n"
      "key RETURN\n"
      "cap 32\n"
      "wait silence\n"
      "cap 600\n"
      "wait scene FirstStartHandler\n"
      "wait speech " + std::string(kWelcome) + "\n";
  // A fresh menu's first DOWN says the focused item again; then one step each.
  for (int i = 0; i < 12; ++i) script += "key DOWN\n";
  script +=
      "wait speech Russian\n"
      "key RETURN\n"
      "wait speech Спасибо, что выбрали язык. Duskward разрабатывает Brannock Software, компания, которая создаёт "
      "доступные программы и игры для людей с нарушениями зрения. Разработка наших игр и нашего собственного движка "
      "аудиоигр Tessal требует много времени и ресурсов. Ваша поддержка помогает нам и дальше улучшать аудиоигры "
      "для сообщества незрячих и слабовидящих людей по всему миру.\n"
      "expect setting settings.language ru\n"
      "expect setting settings.first_start False\n"
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Сделать пожертвование\n"
      "key RETURN\n"
      "wait speech Открываем страницу пожертвований в вашем браузере...\n"
      "wait frames 30\n"
      "key DOWN\n"
      "wait speech Перейти к игре\n"
      "key RETURN\n"
      "wait scene MainMenu\n";
  ASSERT_EQ(run(work, app, script), 0) << read(app / "harness.log") << read(work.path() / "out.txt");
  EXPECT_EQ(read(work.path() / "browser.txt"), "https://duskward.brannocksoftware.com/donate\n");
  // The logo started at 0.9.
  const std::string sounds = read(app / "sounds.log");
  EXPECT_NE(sounds.find("\tvolume\t"), std::string::npos);
  EXPECT_NE(sounds.find("logo\t0.9\t"), std::string::npos) << sounds;

  // Second start: no questions, nothing said after the loading screen but
  // the start-up update check's line, in Russian too (its check fails
  // silently on the closed loopback port), and the logo is heard whole (about
  // five seconds) before the main menu's music starts.
  std::filesystem::remove(app / "speech.log");
  ASSERT_EQ(run(work, app, "cap 100000\nwait scene Logo\ncap 600\nwait scene MainMenu\nwait frames 10\n"), 0)
      << read(app / "harness.log");
  const auto said = lines(app / "speech.log");
  ASSERT_GE(said.size(), 2U);
  EXPECT_EQ(said[said.size() - 2], "Загрузка ресурсов, пожалуйста, подождите...");
  EXPECT_EQ(said.back(), "Проверка обновлений...");
  // Frames of the harness (60 a second) from the logo's start to the music's.
  const std::string second_sounds = read(app / "sounds.log");
  const auto frame_of = [&](const std::string& name) {
    std::istringstream in(second_sounds);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string frame, event, channel, sound;
      fields >> frame >> event >> channel >> sound;
      if (event == "play" && sound == name) return std::stod(frame);
    }
    return -1.0;
  };
  const double logo = frame_of("logo");
  const double music = frame_of("music1");
  ASSERT_GE(logo, 0.0) << second_sounds;
  const double before_music = music > logo ? (music - logo) / 60.0 : 1e9;
  EXPECT_GE(before_music, 4.75) << second_sounds;
  // The render starts a block after the logo's frame: leave the music's first
  // block out of the window.
  constexpr double kRenderSlack = 0.1;
  EXPECT_NEAR(audible_seconds(app / "sound.wav", before_music - kRenderSlack), 5.0, 0.25) << second_sounds;
}

TEST_F(Headless, ADamagedStartUpPackEndsTheClientAfterSayingSo) {
  const auto app = work.path() / "app";
  std::filesystem::create_directories(app / "res");
  for (const auto& entry : std::filesystem::directory_iterator(kBin / "res")) {
    std::filesystem::copy_file(entry.path(), app / "res" / entry.path().filename());
  }
  std::string pack = read(app / "res/bootstrap.zip.enc");
  pack[game_client::packs::kHeaderBytes + 5] ^= 0x40;
  std::ofstream(app / "res/bootstrap.zip.enc", std::ios::binary | std::ios::trunc) << pack;

  EXPECT_EQ(run(work, app, "cap 100000\nwait scene Logo\n"), 1);
  const auto said = lines(app / "speech.log");
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "Resources could not be loaded.");
  EXPECT_NE(read(app / "harness.log").find("Uncaught exception"), std::string::npos);
  EXPECT_NE(read(app / "logs/error.log").find("resources ERROR: Resource loading failed"), std::string::npos);
}

}  // namespace
