// A server whose every place is taken by signed-in players: a newcomer who
// signs in still gets in, and the player idle longest outside a match gives
// way, told why.
#include <gtest/gtest.h>

#include "game_server/tests/support/harness.hpp"

namespace game_server::full_server_test {
namespace {

using testing::Harness;

TEST(FullServer, TheIdlestPlayerOutsideAMatchGivesWayAndIsToldWhy) {
  Harness h;
  h.server->set_max_signed_in(3);
  auto& a = h.client();
  const auto ana = h.login(a, "ana");
  auto& b = h.client();
  const auto bo = h.login(b, "bo");
  auto& c = h.client();
  const auto cy = h.login(c, "cy");
  ASSERT_TRUE(ana && bo && cy);
  // bo plays a match (he waited longest, but a match would lose him); cy
  // acts after ana, so ana is the idlest of the lobby.
  Harness::place(bo, h.add_match(true));
  c.send(tessal::utils::Json{{"action", "announce"}});
  ASSERT_TRUE(h.drive_until([&] { return !c.of("announce").empty(); }));

  auto& d = h.client();
  ASSERT_TRUE(h.login(d, "dee")) << "the newcomer could not sign in on a full server";
  ASSERT_TRUE(h.drive_until([&] { return !a.of("server_shutdown").empty(); })) << "ana was not told";
  EXPECT_EQ(a.of("server_shutdown").front().value("message", tessal::utils::Json()),
            "The server is full: you were signed out to make room for another player.");
  EXPECT_TRUE(ana->closed());
  EXPECT_FALSE(bo->closed());
  EXPECT_FALSE(cy->closed());
  EXPECT_TRUE(b.of("server_shutdown").empty());
  EXPECT_TRUE(c.of("server_shutdown").empty());
  EXPECT_EQ(h.server->players().size(), 3u);
}

}  // namespace
}  // namespace game_server::full_server_test
