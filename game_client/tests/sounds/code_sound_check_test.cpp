// The build's check of the sounds the client's code plays: every name a play
// or load call can be handed, however the code chooses it, has a row and a
// scene; the tree passes, and small sources show what it follows and what it
// refuses.
#include "game_client/tools/soundcheck/code_sound_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace sc = game_client::soundcheck;
namespace fs = std::filesystem;

fs::path source_dir() { return fs::path(TESSAL_SOURCE_DIR) / "game_client"; }
fs::path asset(const char* name) { return source_dir() / "assets" / name; }

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

struct Tree {
  std::vector<sc::SoundRow> table;
  std::vector<sc::PlayedSound> played;
  std::vector<sc::SoundCall> calls;
};

const Tree& tree() {
  static const Tree t = [] {
    Tree out;
    const sc::Sources sources{
        sc::read_text_file(asset("sounds.tsv")), sc::read_text_file(asset("voices.tsv")),
        sc::read_text_file(asset("voice_lines.tsv")), sc::read_text_file(asset("played.tsv"))};
    out.table = sc::build_table(sources);
    out.played = sc::expand_played(sources.played);
    for (auto& line : sc::voice_lines_played()) out.played.push_back(std::move(line));
    out.calls = sc::sound_calls(sc::index_sources(sc::read_client_sources(source_dir().string())));
    return out;
  }();
  return t;
}

TEST(CodeSoundCheck, EverySoundTheClientsCodeCanPlayHasARowAndAScene) {
  const auto faults = sc::check_code(tree().calls, tree().table, tree().played);
  EXPECT_TRUE(faults.empty()) << joined_lines(faults);
}

// The other way round: every sound played.tsv lists is one a call the check
// follows can name, so the follower has not lost a way into a play call.
// Left out: the engine's menu sounds (the engine plays them), and the floors'
// steps, which the client picks from the loaded packs by their shape.
TEST(CodeSoundCheck, EveryListedSoundIsOneAFollowedCallCanName) {
  const auto fits_one = [&](const std::string& name) {
    for (const auto& call : tree().calls) {
      for (const auto& pattern : call.names) {
        const bool has_text = std::any_of(pattern.begin(), pattern.end(), [](const sc::NamePart& p) {
          return p.kind == sc::NamePart::Kind::text;
        });
        if (has_text && sc::is_named_by(pattern, name)) return true;
      }
    }
    return false;
  };
  std::string unreached;
  for (const auto& sound : tree().played) {
    if (sound.kind == "voice" || sound.kind == "step") continue;
    if (sound.name == "menumove" || sound.name == "menuselect" || sound.name == "menuedge") continue;
    if (!fits_one(sound.name)) unreached += sound.name + " ";
  }
  EXPECT_EQ(unreached, "") << "listed, but no followed call names it";
}

// One small source per way of choosing a name, checked against a table that
// lacks one sound: the fault names it and the call, or the check passes
// where the table has every name the code can reach.
TEST(CodeSoundCheck, NamesChosenEveryWayTheCodeChoosesThemAreFollowedToTheirRows) {
  struct Case {
    const char* what;
    const char* source;
    std::vector<std::string> rows;  // listed in played.tsv too
    std::string fault;              // a text the faults hold; empty: no fault
  };
  const std::vector<Case> cases = {
      {"a literal in the call",
       R"(void f(Sounds& s) { s.play("deny", 1.0); })",
       {},
       "plays \"deny\", which has no row"},
      {"a const char* chosen by a conditional (the fire sale's announcement)",
       R"(struct Map { bool used = false; Sounds& sounds;
            void sale() { const char* announcement = used ? "sale_short" : "sale";
                          used = true; sounds.play(announcement, 1.0, group); } };)",
       {"sale"},
       "x.cpp:3: plays \"sale_short\", which has no row"},
      {"a named constant in another file's namespace",
       R"(namespace k { inline constexpr const char* kLogo = "logo"; }
          void f(Sounds& s) { s.play(k::kLogo); })",
       {},
       "plays \"logo\""},
      {"a loop over a list",
       R"(void f(Sounds& s) { for (const char* n : {"open", "close"}) s.play3d(n, {}); })",
       {"open"},
       "plays \"close\""},
      {"an entry of a table",
       R"(constexpr std::array<const char*, 2> kNames{"north", "south"};
          void f(Sounds& s, int i) { s.play(kNames[i]); })",
       {"north"},
       "plays \"south\""},
      {"a member a derived class sets",
       R"(class Base { public: std::string sound = "hum"; void on() { s.play3d(sound, {}); } };
          class Siren : public Base { public: Siren() { sound = "siren"; } };)",
       {"hum"},
       "plays \"siren\""},
      {"a parameter, from each call",
       R"(void at(const std::string& name) { manager.play(name); }
          void g() { at("left"); at("right"); })",
       {"left"},
       "plays \"right\""},
      {"a function's return",
       R"(std::string point() { if (x) return "east"; return "west"; }
          void f(Sounds& s) { s.play(point()); })",
       {"east"},
       "plays \"west\""},
      {"a numbered family drawn at random",
       R"(void f(Sounds& s) { s.play("zmb" + std::to_string(rng.randint(1, 3))); })",
       {"zmb1", "zmb2"},
       "plays \"zmb3\""},
      {"a family per call: each stem with its own range",
       R"(struct Z { void at(const std::string& n) { m.play3d(n, {}); }
                     void say(const std::string& stem, int low, int high) {
                       at("z_" + stem + std::to_string(rng.randint(low, high))); }
                     void f() { say("atk", 1, 2); say("die", 1, 3); } };)",
       {"z_atk1", "z_atk2", "z_die1", "z_die2", "z_die3"},
       ""},
      {"a list filled with a loop's numbers",
       R"(struct P { std::vector<std::string> pain;
                     P() { for (int i = 1; i <= 3; ++i) pain.push_back("hurt" + std::to_string(i)); }
                     void hurt() { m.play(pain[k]); } };)",
       {"hurt1", "hurt2"},
       "plays \"hurt3\""},
      {"a name the code does not spell out: some listed sound must fit it",
       R"(void f(Sounds& s, const Json& data) { s.play(*text_of(data, "weapon") + "_shot1"); })",
       {"ak_reload"},
       "plays names like <text_of()>_shot1, and no sound"},
      {"a name no value reaches",
       R"(void f(Sounds& s) { s.play(mystery); })",
       {},
       "cannot tell which sounds mystery names"},
      {"comments and text only look like calls",
       R"src(// s.play("ghost");
          void f(Sounds& s) { say("s.play(\"ghost\")"); s.play(R"x(real)x"); /* s.play("ghost2") */ })src",
       {"real"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<sc::TokenFile> files;
    files.push_back(sc::tokenize_file("fixture/game_client/x.cpp", c.source));
    std::vector<sc::SoundRow> table;
    std::vector<sc::PlayedSound> played;
    for (const auto& name : c.rows) {
      table.push_back({name, "common.zip.enc", "sox", "synth 0.1 sine 440"});
      played.push_back({name, "match", "cue", ""});
    }
    const auto faults =
        joined_lines(sc::check_code(sc::sound_calls(sc::index_sources(std::move(files))), table, played));
    if (c.fault.empty()) {
      EXPECT_EQ(faults, "");
    } else {
      EXPECT_NE(faults.find(c.fault), std::string::npos) << "faults:\n" << faults;
    }
  }
}

// A row in the table is not enough: the scene that plays a sound decides
// which pack must hold it, so a name the code plays needs its line in
// played.tsv.
TEST(CodeSoundCheck, ANameWithARowButNoSceneIsRefused) {
  std::vector<sc::TokenFile> files;
  files.push_back(sc::tokenize_file("fixture/game_client/y.cpp", R"(void f(Sounds& s) { s.play("bell"); })"));
  const std::vector<sc::SoundRow> table = {{"bell", "common.zip.enc", "sox", "synth 0.1 sine 440"}};
  const auto faults = sc::check_code(sc::sound_calls(sc::index_sources(std::move(files))), table, {});
  ASSERT_EQ(faults.size(), 1U);
  EXPECT_NE(faults[0].find("y.cpp:1: plays \"bell\", which played.tsv does not list"), std::string::npos)
      << faults[0];
}

}  // namespace
