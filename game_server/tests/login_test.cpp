// Online login against the stand-in service, through a real Server on
// loopback: the web calls run on the Server's workers and the answers come
// back on the loop that the test drives.
#include <gtest/gtest.h>

#include "game_server/api.hpp"
#include "game_server/contents/account.hpp"
#include "game_server/tests/support/harness.hpp"
#include "game_server/tests/support/log_capture.hpp"
#include "game_server/tests/support/standin_service.hpp"

namespace game_server {
namespace login_test {
namespace {

using testing::Client;
using testing::Harness;
using testing::StandInService;

// login_message puts this version in its messages. The "wrong version" case sends "1" and is told
// update_client, so if this value stops matching what the server accepts, the other online logins
// get that answer too.
constexpr const char* kVersion = "2026.9.25";

Json online_settings(const StandInService& service) {
  return Json{{"debug", false},         {"api_off", false},       {"api_url", service.url()},
              {"api_token", "srv-key"}, {"performance_debug", false}};
}

// Also serves account.choose_profile_name, where the caller adds "name" to the result. The "typed"
// nickname shows up as player_name when a profile has no name of its own, and "channel" selects
// the language of refusals: "spanish" gets Spanish reasons.
Json login_message(const std::string& token, const std::string& action = "account.login") {
  return Json{{"action", action}, {"nickname", "typed"},        {"token", token}, {"version", kVersion},
              {"uuid", "dev-1"},  {"serial_number", "serial-1"}, {"channel", "english"}};
}

// The points and kills are fixed so that CopiesTheProfileAndReportsTheDevice can find 1234 and 56
// again on the channel.
Json account(int id, const std::string& name, bool admin = false) {
  return Json{{"player_id", id}, {"name", name},        {"is_admin", admin}, {"is_beta", false},
              {"is_muted", false}, {"total_points", 1234}, {"killed_zombies", 56}};
}

// The tests rely on players() keeping connection order, so index 0 is the first client. The result
// is null when fewer sessions exist, and callers dereference it unchecked: call it once a reply or
// a wait has shown that the session is there.
ChannelPtr channel_of(Harness& h, std::size_t index = 0) {
  const auto players = h.server->players();
  return index < players.size() ? players[index] : nullptr;
}

// The single reply a login gets, after driving the loop until it arrives.
Json reply_to(Harness& h, Client& c, const Json& message) {
  // Counted before sending, so that messages of an earlier exchange are not taken for the answer.
  // With one message already received, before is 1, the loop runs until there are two, and
  // received[1] is returned.
  const auto before = c.received.size();
  c.send(message);
  h.drive_until([&] { return c.received.size() > before; }, 12.0);
  // Only the first new message is returned, and later ones stay in c.received for the caller. When
  // nothing arrives in time the result is a null Json, which makes the caller's comparison fail
  // instead of reading past the end.
  return c.received.size() > before ? c.received[before] : Json();
}

// Each row pairs one login message, and possibly a scripted service failure, with the exact first
// reply. Comparing the whole Json also catches an extra field, such as a reason added to a plain
// auth_failed.
TEST(OnlineLogin, OutcomesTable) {
  StandInService service;
  service.add_account("good", account(7, "Profile Ann", true));
  service.add_account("nameless", Json{{"id", 8}, {"username", ""}});
  // The key player_id is present but null. The login must fail rather than fall back to id 9,
  // although "nameless" above logs in with nothing but an id.
  service.add_account("null-id", Json{{"player_id", nullptr}, {"id", 9}});
  service.add_account("texty", Json{{"player", "just text"}});
  struct Case {
    std::string name;
    // Runs after the Harness is built and just before the login, so a script set here is in place
    // when the server asks the service.
    std::function<void()> arrange;
    Json message;
    Json expected;
  };
  const std::vector<Case> cases{
      {"resolved", [] {}, login_message("good"),
       Json{{"action", "logged"}, {"logged", true}, {"is_admin", true}, {"player_name", "Profile Ann"}}},
      {"no profile name: the typed nickname", [] {}, login_message("nameless"),
       Json{{"action", "logged"}, {"logged", true}, {"is_admin", false}, {"player_name", "typed"}}},
      {"null player_id beats id", [] {}, login_message("null-id"), Json{{"action", "auth_failed"}}},
      {"profile that is no dictionary", [] {}, login_message("texty"), Json{{"action", "auth_failed"}}},
      {"wrong version", [] {}, Json{{"action", "account.login"}, {"token", "good"}, {"version", "1"}},
       Json{{"action", "update_client"}}},
      {"empty token", [] {}, login_message(""), Json{{"action", "auth_failed"}}},
      {"unknown token (401)", [] {}, login_message("nobody"), Json{{"action", "auth_failed"}}},
      {"resolution 500", [&] { service.script("auth/resolve/", {500, "{}", 0, ""}); }, login_message("good"),
       Json{{"action", "auth_failed"}}},
      {"resolution not JSON", [&] { service.script("auth/resolve/", {200, "<html>", 0, ""}); },
       login_message("good"), Json{{"action", "auth_failed"}}},
      {"failing ban query", [&] { service.script("user/is_banned/", {503, "", 0, ""}); }, login_message("good"),
       Json{{"action", "auth_failed"}}},
      {"ban query 404 is not banned", [&] { service.script("user/is_banned/", {404, "", 0, ""}); },
       login_message("good"),
       Json{{"action", "logged"}, {"logged", true}, {"is_admin", true}, {"player_name", "Profile Ann"}}},
      {"control character in the chat channel", [] {},
       [] {
         auto m = login_message("good");
         m["channel"] = "eng\nlish";
         return m;
       }(),
       Json{{"action", "auth_failed"}}},
      {"uuid that is no text", [] {},
       [] {
         auto m = login_message("good");
         // A number where text is expected. The login must end in auth_failed like other bad
         // input, even though the token itself is good.
         m["uuid"] = 5;
         return m;
       }(),
       Json{{"action", "auth_failed"}}},
  };
  for (const auto& c : cases) {
    // A new Server for each case: several cases log in as "Profile Ann", and a session left over
    // from an earlier one would still hold that name.
    Harness h(online_settings(service));
    c.arrange();
    auto& client = h.client();
    EXPECT_EQ(reply_to(h, client, c.message), c.expected) << c.name;
    // The service outlives the cases, so a script left in place would answer the next one. After
    // "resolution 500", for instance, the ban query cases would fail at the resolution and never
    // test the ban query.
    service.unscript("auth/resolve/");
    service.unscript("user/is_banned/");
  }
}

TEST(OnlineLogin, CopiesTheProfileAndReportsTheDevice) {
  StandInService service;
  service.add_account("good", account(7, "Ann"));
  Harness h(online_settings(service));
  auto& c = h.client();
  // Fatal on purpose: the checks below dereference the channel and describe a session that has
  // logged in.
  ASSERT_EQ(reply_to(h, c, login_message("good"))["action"], "logged");
  const auto ch = channel_of(h);
  EXPECT_EQ(ch->nickname(), "Ann");
  EXPECT_EQ(ch->player_id, Json(7));
  EXPECT_EQ(ch->total_points, 1234);
  EXPECT_EQ(ch->killed_zombies, 56);
  EXPECT_EQ(ch->chat_channel(), "english");
  // The device report goes out after "logged", so it may not have reached the service yet. The ban
  // query needs no such wait, because its result decides whether "logged" is sent at all.
  ASSERT_TRUE(service.wait_for("user/update/", 1, 5.0));
  // Compared as text, so key order and the spaces after colons and commas count. A change to how
  // request bodies are written fails here even when the JSON means the same.
  EXPECT_EQ(service.requests_to("user/update/")[0].body,
            R"({"token": "good", "uuid": "dev-1", "serial_number": "serial-1"})");
  EXPECT_EQ(service.requests_to("user/is_banned/")[0].body, R"({"token": "good", "uuid": "dev-1"})");
}

TEST(OnlineLogin, NamesThatCannotBeUsedAreRefusedWithAReason) {
  StandInService service;
  service.add_account("real", account(7, "Admin1", true));
  service.add_account("nameless", Json{{"id", 8}, {"username", ""}});
  // One letter over the bound, with "at-bound" below exactly on it. The Spanish refusal states the
  // limit as 32, so these are names of 33 and 32 letters: the first is refused, the second logs
  // in. A new limit needs a new text there.
  service.add_account("long", account(9, std::string(contents::account::kNicknameMaxLetters + 1, 'n')));
  service.add_account("at-bound", account(10, std::string(contents::account::kNicknameMaxLetters, 'b')));
  Harness h(online_settings(service));
  auto& real = h.client();
  ASSERT_EQ(reply_to(h, real, login_message("real"))["action"], "logged");
  // A refused name produces two messages in a fixed order: an announce that the player hears, then
  // auth_failed with the same reason. A fresh client per call makes them received[0] and
  // received[1]. The fatal check leaves only this lambda, so the rest of the test still runs.
  const auto refused = [&](const Json& message, const std::string& reason) {
    auto& c = h.client();
    c.send(message);
    h.drive_until([&] { return c.received.size() >= 2; }, 12.0);
    ASSERT_GE(c.received.size(), 2u) << message;
    EXPECT_EQ(c.received[0], (Json{{"action", "announce"}, {"announce", reason}, {"show", 0}}));
    EXPECT_EQ(c.received[1], (Json{{"action", "auth_failed"}, {"reason", reason}}));
  };
  // A profile without a name may not take a name another session uses, in
  // any letter case.
  auto as_admin = login_message("nameless");
  as_admin["nickname"] = "ADMIN1";
  refused(as_admin, "That player name is already in use on this server.");
  auto in_spanish = login_message("long");
  in_spanish["channel"] = "spanish";
  refused(in_spanish, "Tu nombre de jugador es demasiado largo: como máximo 32 letras.");
  auto& bound = h.client();
  EXPECT_EQ(reply_to(h, bound, login_message("at-bound"))["action"], "logged");
  // A free fallback name is still taken.
  auto& free = h.client();
  // The same account that was refused as "ADMIN1" now gets in as "typed", which shows that the
  // refusal concerned the name and not the account.
  EXPECT_EQ(reply_to(h, free, login_message("nameless"))["player_name"], "typed");
}

// With the web API off the typed nickname is the name: one that another
// live session holds, in any letter case, is refused as online (there,
// another account's); the session that holds it may log in again under it,
// and a name freed by a session that left may be taken.
TEST(NicknameLogin, ANameAnotherSessionHoldsIsRefusedWhateverTheApiSetting) {
  const std::string in_use = "That player name is already in use on this server.";
  StandInService service;
  service.add_account("real", account(7, "Ann"));
  service.add_account("twin", account(8, "aNN"));
  // Both settings must refuse alike, although the name comes from different places: from the typed
  // nickname with the API off, from the profile behind the token with it on.
  for (const bool api_off : {true, false}) {
    SCOPED_TRACE(api_off ? "web API off" : "web API on");
    Json settings = online_settings(service);
    settings["api_off"] = api_off;
    Harness h(settings);
    const auto login_as = [&](const std::string& name, const std::string& token = "real") {
      // With the API on, the token decides the name: "real" resolves to "Ann" and "twin" to "aNN",
      // two accounts with ids 7 and 8. The nickname set below matters only when the API is off.
      auto m = login_message(api_off ? "" : token);
      m["nickname"] = name;
      return m;
    };
    auto& first = h.client();
    ASSERT_EQ(reply_to(h, first, login_as("Ann"))["action"], "logged");
    auto& second = h.client();
    second.send(login_as("aNN", "twin"));
    ASSERT_TRUE(h.drive_until([&] { return second.received.size() >= 2; }, 12.0)) << "waited for the refusal";
    EXPECT_EQ(second.received[0], (Json{{"action", "announce"}, {"announce", in_use}, {"show", 0}}));
    EXPECT_EQ(second.received[1], (Json{{"action", "auth_failed"}, {"reason", in_use}}));
    // The name must still lead to the first session, and the refused one must have no nickname at
    // all, not even a provisional one.
    EXPECT_EQ(h.server->get_player("Ann")->address(), channel_of(h, 0)->address());
    EXPECT_FALSE(channel_of(h, 1)->nickname().has_value());
    // The holder logs in again under its own name.
    EXPECT_EQ(reply_to(h, first, login_as("Ann"))["action"], "logged");
    // The steps below pick names by typing them. With the API on, login_as("Bo") would resolve the
    // "real" token and ask for "Ann" instead.
    if (!api_off) continue;
    EXPECT_EQ(reply_to(h, second, login_as("Bo"))["player_name"], "Bo");
    channel_of(h, 0)->close();
    // The closed session has to leave the player list before its name is asked for again,
    // otherwise the next login could still find "Ann" in use. From here on, index 0 is the second
    // client.
    h.drive_until([&] { return h.server->players().size() == 1; });
    EXPECT_EQ(reply_to(h, second, login_as("Ann"))["player_name"], "Ann");
  }
}

// Beside a live "watcher", names a screen reader would speak as "watcher"
// or as nothing at all: invisible characters and line separators are
// refused outright, twins after normalisation are names in use, and a name
// must hold a letter or a digit; each refusal says why in words. Another
// name is still taken.
TEST(NicknameLogin, NamesThatSoundLikeAnotherOrLikeNothingAreRefused) {
  const std::string in_use = "That player name is already in use on this server.";
  Harness h;
  auto& watcher = h.client();
  ASSERT_TRUE(h.login(watcher, "watcher"));
  struct Case {
    std::string name;
    Json reply;
  };
  const Json unusable{{"action", "announce"},
                      {"announce",
                       "Your player name has invisible or control characters in it. Please use letters, numbers "
                       "and spaces."},
                      {"show", 0}};
  const Json silent{
      {"action", "announce"}, {"announce", "Your player name needs at least one letter or number."}, {"show", 0}};
  const Json taken{{"action", "announce"}, {"announce", in_use}, {"show", 0}};
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // joined up, the "e" of "er" or the "c" of "cher" would become part of the escape. Plain spaces
  // are not invisible characters here, so a name made of them gets the letter-or-number reason.
  const std::vector<Case> cases{
      {"watcher\xE2\x80\x8B", unusable},  // zero-width space
      {"\xEF\xBB\xBFwatcher", unusable},  // byte-order mark
      {"watch\xC2\xAD"
       "er",
       unusable},  // soft hyphen
      {"wat\xE2\x81\xA0"
       "cher",
       unusable},                                           // word joiner
      {"ann\xE2\x80\xA8Server: you are banned", unusable},  // line separator
      {"ann\xE2\x80\xA9", unusable},                        // paragraph separator
      {"   ", silent},
      {"WATCHER", taken},
      {" watcher  ", taken},
      {"\xEF\xBD\x97\xEF\xBD\x81\xEF\xBD\x94\xEF\xBD\x83\xEF\xBD\x88\xEF\xBD\x85\xEF\xBD\x92", taken},
      {"watcher2",
       Json{{"action", "logged"}, {"logged", true}, {"is_admin", true}, {"player_name", "watcher2"}}},
  };
  for (const auto& c : cases) {
    // A new client per name, while "watcher" stays logged in beside them. Only the last row logs
    // in, so no earlier row can occupy a name that a later one asks for.
    auto& client = h.client();
    auto m = login_message("");
    m["nickname"] = c.name;
    EXPECT_EQ(reply_to(h, client, m), c.reply) << c.name;
  }
}

// The account that holds a name signs in again from another session (its
// client restarted before the server noticed the old one was gone): the new
// session takes the name and the older one ends.
TEST(OnlineLogin, AnAccountSigningInAgainEndsItsOlderSession) {
  StandInService service;
  service.add_account("real", account(7, "Ann"));
  Harness h(online_settings(service));
  auto& old_client = h.client();
  ASSERT_EQ(reply_to(h, old_client, login_message("real"))["action"], "logged");
  // Fetched before the second login, while the index still points at the older session. Once that
  // session ends, the new one moves to index 0.
  const auto old_session = channel_of(h, 0);
  auto& new_client = h.client();
  // Both logins carry account 7, and that is what separates this from the refusal in
  // NicknameLogin, where "Ann" and "aNN" belong to accounts 7 and 8.
  const Json reply = reply_to(h, new_client, login_message("real"));
  EXPECT_EQ(reply["action"], "logged");
  EXPECT_EQ(reply["player_name"], "Ann");
  // The new session gets its reply while the older one may still be listed, so the loop is driven
  // until one player remains before the name is looked up.
  ASSERT_TRUE(h.drive_until([&] { return h.server->players().size() == 1; })) << "the older session stayed";
  EXPECT_NE(h.server->get_player("Ann"), old_session);
  EXPECT_EQ(h.server->get_player("Ann")->player_id, Json(7));
}

TEST(OnlineLogin, ProfileNameRequiredThenChosen) {
  StandInService service;
  service.needs_profile_name("fresh", account(11, ""));
  Harness h(online_settings(service));
  auto& c = h.client();
  EXPECT_EQ(reply_to(h, c, login_message("fresh")),
            Json({{"action", "profile_name_required"}, {"reason", "A Duskward player name must be selected first."}}));
  // The submission repeats the login's fields and token, with another action and a "name". Success
  // is answered with the ordinary "logged" reply under the chosen name, not under the nickname
  // "typed".
  auto choose = login_message("fresh", "account.choose_profile_name");
  choose["name"] = "Chosen";
  EXPECT_EQ(reply_to(h, c, choose),
            Json({{"action", "logged"}, {"logged", true}, {"is_admin", false}, {"player_name", "Chosen"}}));
  // A name refused by the service: its reason, no login.
  auto again = login_message("fresh", "account.choose_profile_name");
  again["name"] = "Other";
  EXPECT_EQ(reply_to(h, c, again),
            Json({{"action", "profile_name_error"}, {"reason", "This account already has a player name."}}));
  // Malformed submissions make no request.
  const auto before = service.requests().size();
  EXPECT_EQ(reply_to(h, c, Json{{"action", "account.choose_profile_name"}, {"token", 5}, {"name", "x"}}),
            Json({{"action", "profile_name_error"}, {"reason", "A player name is required."}}));
  EXPECT_EQ(service.requests().size(), before);
}

// A name no player could go by is refused in words wherever it comes from:
// a profile the service returns, a name submitted for a new profile or
// asked for as a change (those two before any request reaches the
// service), never as a wrong password or an incomplete profile.
TEST(OnlineLogin, ANameRefusedForItsCharactersIsToldWhy) {
  const std::string silent = "Your player name needs at least one letter or number.";
  const std::string silent_es = "Tu nombre de jugador necesita al menos una letra o un número.";
  StandInService service;
  // The profile name is not empty, yet it counts as having no letter or number. The refusal must
  // give that reason, as it does for the name "..." further down.
  service.add_account("filler", Json{{"player_id", 12}, {"name", "\xE3\x85\xA4"}, {"username", ""}});
  service.needs_profile_name("fresh", account(13, ""));
  service.add_account("real", account(14, "Ann"));
  Harness h(online_settings(service));
  auto& c = h.client();
  auto filler = login_message("filler");
  filler["nickname"] = "";
  EXPECT_EQ(reply_to(h, c, filler), (Json{{"action", "announce"}, {"announce", silent}, {"show", 0}}));
  // reply_to returned the announce, the first of the two messages. The auth_failed that repeats
  // the reason may arrive later, so the loop is driven until it does.
  h.drive_until([&] { return c.of("auth_failed").size() == 1; });
  ASSERT_EQ(c.of("auth_failed").size(), 1u);
  EXPECT_EQ(c.of("auth_failed")[0], (Json{{"action", "auth_failed"}, {"reason", silent}}));

  auto& fresh = h.client();
  EXPECT_EQ(reply_to(h, fresh, login_message("fresh"))["action"], "profile_name_required");
  const auto before = service.requests().size();
  auto dots = login_message("fresh", "account.choose_profile_name");
  // Not empty, but without a letter or digit. The request count taken just before must stay the
  // same, which proves the server refused the name by itself. The channel set below makes the
  // reason Spanish.
  dots["name"] = "...";
  dots["channel"] = "spanish";
  EXPECT_EQ(reply_to(h, fresh, dots), (Json{{"action", "profile_name_error"}, {"reason", silent_es}}));
  EXPECT_EQ(service.requests().size(), before);

  auto& ann = h.client();
  ASSERT_EQ(reply_to(h, ann, login_message("real"))["action"], "logged");
  ASSERT_TRUE(service.wait_for("user/update/", 1, 5.0));  // the device report, sent after "logged"
  // Counted only after the device report has arrived. Counted earlier, the late report would raise
  // the number and look like a request made for the name change.
  const auto asked = service.requests().size();
  EXPECT_EQ(reply_to(h, ann, Json{{"action", "account.request_profile_name_change"}, {"name", "\xE3\x85\xA4"}}),
            (Json{{"action", "profile_name_change_error"}, {"reason", silent}}));
  EXPECT_EQ(service.requests().size(), asked);
}

TEST(OnlineLogin, BannedAccountIsToldThenItsSessionEnds) {
  StandInService service;
  service.add_account("bad", account(13, "Mallory"));
  // The ban is keyed by the player id as text, so "13" has to match the number 13 in the account
  // above.
  service.ban_player("13");
  Harness h(online_settings(service));
  auto& c = h.client();
  EXPECT_EQ(reply_to(h, c, login_message("bad")), Json({{"action", "player_banned"}}));
  // The session is still listed at this point, since it ends a little after the answer, but the
  // banned profile's name must not have been given to it.
  EXPECT_FALSE(channel_of(h)->nickname().has_value());
  // Later actions are ignored, and the session ends shortly after.
  c.send(Json{{"action", "announce"}});
  EXPECT_TRUE(h.drive_until([&] { return h.server->players().empty(); }, 5.0));
  // Checked once the session is gone, when no late answer can arrive any more. Checked earlier, an
  // empty list could merely mean that the answer was still on its way.
  EXPECT_TRUE(c.of("announce").empty());
}

TEST(OnlineLogin, FailedSecondLoginKeepsIdentityAndToken) {
  StandInService service;
  service.add_account("good", account(7, "Ann", true));
  Harness h(online_settings(service));
  auto& c = h.client();
  ASSERT_EQ(reply_to(h, c, login_message("good"))["action"], "logged");
  // The service does not know this token. The name, the admin flag and the stored token must all
  // stay those of the first login, so a login may write to the channel only after it has
  // succeeded.
  EXPECT_EQ(reply_to(h, c, login_message("stolen-or-wrong"))["action"], "auth_failed");
  const auto ch = channel_of(h);
  EXPECT_EQ(ch->nickname(), "Ann");
  EXPECT_TRUE(ch->is_admin);
  EXPECT_EQ(ch->token, "good");
}

TEST(OnlineLogin, LaterActionsWaitInOrderAndTheLoopKeepsServing) {
  StandInService service;
  service.add_account("slow", account(21, "Slow"));
  // The script replaces the service's own answer, so the body has to be the full account again.
  // The third value holds the answer back for 3 seconds.
  service.script("auth/resolve/", {200, tessal::utils::wire::dump(account(21, "Slow")), 3.0, ""});
  Harness h(online_settings(service));
  auto& slow = h.client();
  auto& other = h.client();
  slow.send(login_message("slow"));
  // Sent without waiting for the login's answer. It has to be held until the login completes and
  // then be answered after "logged", as the last two checks require.
  slow.send(Json{{"action", "announce"}});
  // Another client is served while the login waits for the service: its
  // answer comes first (the order, not a time bound, so a loaded machine
  // cannot fail it; the service's 3 s leave ample room).
  other.send(Json{{"action", "announce"}});
  // Stops at whichever answer comes first, so the two checks below tell the order: the other
  // client has its announce while the slow one has received nothing yet.
  ASSERT_TRUE(h.drive_until([&] { return !other.of("announce").empty() || !slow.received.empty(); }, 8.0));
  EXPECT_FALSE(other.of("announce").empty());
  EXPECT_TRUE(slow.received.empty());
  ASSERT_TRUE(h.drive_until([&] { return !slow.of("announce").empty(); }, 8.0));
  ASSERT_GE(slow.received.size(), 2u);
  EXPECT_EQ(slow.received[0]["action"], "logged");
  EXPECT_EQ(slow.received[1]["action"], "announce");
}

TEST(OnlineLogin, ClosedChannelsCompletionIsDropped) {
  StandInService service;
  service.add_account("slow", account(21, "Slow"));
  // The half second keeps the resolution pending while the channel is closed, so that its
  // completion finds a closed channel.
  service.script("auth/resolve/", {200, tessal::utils::wire::dump(account(21, "Slow")), 0.5, ""});
  Harness h(online_settings(service));
  auto& c = h.client();
  c.send(login_message("slow"));
  ASSERT_TRUE(h.drive_until([&] { return !h.server->players().empty(); }));
  const auto ch = channel_of(h);
  ch->close();
  h.drive_until([&] { return h.server->web().outstanding() == 0; }, 5.0);
  // No outstanding web call does not yet mean that its completion has been handled on the loop.
  // The extra turns give a wrongly kept completion the chance to show itself before the checks.
  h.drive_for(0.1);
  EXPECT_FALSE(ch->nickname().has_value());
  EXPECT_TRUE(c.of("logged").empty());
}

TEST(OnlineLogin, NoSecretInAnyLogLine) {
  StandInService service;
  service.add_account("very-secret-token", account(7, "Ann"));
  // Declared outside the block that holds the Harness, so that lines logged while the Server shuts
  // down are captured as well before they are read.
  testing::LogCapture log;
  {
    Harness h(online_settings(service));
    auto& c = h.client();
    ASSERT_EQ(reply_to(h, c, login_message("very-secret-token"))["action"], "logged");
    // The failing answer carries both secrets in its body, so a log line that quoted the body of a
    // failed request would be caught below.
    service.script("user/is_banned/", {500, "very-secret-token srv-key", 0, ""});
    EXPECT_EQ(reply_to(h, c, login_message("very-secret-token"))["action"], "auth_failed");
  }
  for (const auto& line : log->lines()) {
    EXPECT_EQ(line.find("very-secret-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("srv-key"), std::string::npos) << line;
  }
  // At the service: only in JSON bodies and X-API-Key.
  for (const auto& r : service.requests()) {
    EXPECT_EQ(r.query.find("very-secret-token"), std::string::npos);
    EXPECT_EQ(r.path.find("very-secret-token"), std::string::npos);
    for (const auto& [k, v] : r.headers) {
      // This header is where the key belongs, so it is left out of the search. Bodies are not
      // searched either, because the token has to travel in them.
      if (k == "X-API-Key") continue;
      EXPECT_EQ(v.find("very-secret-token"), std::string::npos) << k;
      EXPECT_EQ(v.find("srv-key"), std::string::npos) << k;
    }
  }
}

TEST(AccountCreation, OutcomesTable) {
  StandInService service;
  struct Case {
    std::string name;
    Json settings;
    std::string nickname;
    std::function<void()> arrange;
    Json expected;
  };
  const auto fields = [](const std::string& nick) {
    return Json{{"action", "account.create_account"}, {"nickname", nick}, {"password", "pw-secret"},
                {"email", "a@b.c"}, {"uuid", "u"}, {"serial_number", "s"}};
  };
  Json off = online_settings(service);
  off["api_off"] = true;
  const std::vector<Case> cases{
      {"new user", online_settings(service), "Newbie", [] {}, Json{{"action", "registered"}, {"registered", true}}},
      {"reserved word", online_settings(service), "xadminx", [] {},
       Json{{"action", "not_registered"}, {"reason", "invalid_user"}}},
      {"cleaned differs", online_settings(service), "ad-min", [] {},
       Json{{"action", "not_registered"}, {"reason", "invalid_user"}}},
      {"exists", online_settings(service), "Taken",
       [&] { service.script("user/", {200, R"({"name": "Taken"})", 0, ""}); },
       Json{{"action", "not_registered"}, {"reason", "email_taken"}}},
      {"service failing", online_settings(service), "Newbie",
       [&] { service.script("user/", {500, "", 0, ""}); },
       Json{{"action", "not_registered"}, {"reason", "unavailable"}}},
      {"API off", off, "Newbie", [] {}, Json{{"action", "not_registered"}, {"reason", "unavailable"}}},
  };
  for (const auto& c : cases) {
    Harness h(c.settings);
    c.arrange();
    auto& client = h.client();
    EXPECT_EQ(reply_to(h, client, fields(c.nickname)), c.expected) << c.name;
    // The service is shared by the cases. Left in place, the answer scripted for "exists" would
    // also meet the next one.
    service.unscript("user/");
  }
  // Counted over all six cases: only "new user" may get as far as creating an account. The other
  // five must stop earlier, and a create request sent despite a refusal would raise the count.
  EXPECT_EQ(service.requests_to("user/create/").size(), 1u);
}

// The result is Json because it is either the cleaned text or false for a reserved word. The
// cleaned text is not tested for reserved words again: "ad-min" comes back as "admin", while
// "xadminx" gives false. Account creation still refuses "ad-min", since the cleaned name differs
// from the typed one.
TEST(AccountCreation, SafeUsernameTable) {
  struct Case {
    std::string in;
    Json out;
  };
  // The rows also fix smaller rules: "Admin_1" passes, so the reserved word is matched by letter
  // case. Spaces at the end go but inner ones stay, letters outside ASCII are kept, a tab is
  // dropped, and "!!!" becomes an empty text, not false.
  for (const auto& c : std::vector<Case>{{"Admin_1", "Admin_1"},
                                         {"xadminx", false},
                                         {"ad-min", "admin"},
                                         {"Ann  ", "Ann"},
                                         {"!!!", ""},
                                         {"Jürgen.ß 2", "Jürgen.ß 2"},
                                         {"Иван", "Иван"},
                                         {"a\tb", "ab"},
                                         {"brannocksoftware", false}}) {
    EXPECT_EQ(contents::account::safe_username(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace login_test
}  // namespace game_server
