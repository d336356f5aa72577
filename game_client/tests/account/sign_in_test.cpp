// The sign-in mechanisms against loopback: the callback listener's answers
// to a table of requests (path, state, parameters, encodings, a second
// callback, another local address, reply headers, size), and the refresh
// request's outcome for each answer of the account stand-in over HTTPS with a
// test CA. What the listener grants other connections is in
// callback_listener_threads_test.cpp.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>


#include <nlohmann/json.hpp>

#include "game_client/client/sign_in.hpp"
#include "game_client/testing/account_service.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_client::client {
namespace {

// Thirty-two lower-case hex digits, the same shape the CallbackState test demands of
// new_callback_state(), so the table can cut it to 31 or swap in 32 other digits.
const std::string kState = "0123456789abcdef0123456789abcdef";

// The markup in `done` is deliberate: the reply test looks for it in escaped form. `missing` is
// the whole plain-text body of a 400 reply, not part of the HTML page.
CallbackPage page() {
  CallbackPage p;
  p.language = "es";
  p.title = "Duskward - Autenticaci\u00f3n correcta";
  p.heading = "\u00a1Autenticaci\u00f3n completada!";
  p.done = "Has iniciado sesi\u00f3n <b>";
  p.close_tab = "Puedes cerrar esta pesta\u00f1a.";
  p.missing = "Error: falta el token.";
  return p;
}

TEST(CallbackListener, AnswersOnlyTheCallbackWithItsStateAndAllThreeValues) {
  const std::string good = "/callback?state=" + kState + "&token=t&refresh_token=r&username=u";
  struct Case {
    std::string name;
    std::string target;
    int status;
    // Without a value the listener must hold nothing after the request, and the loop then sends a
    // good one.
    std::optional<CallbackValues> stored;
  };
  // In the last row %2B and %3D decode to '+' and '=', a bare '+' becomes a space, and the first
  // of two `token` parameters wins, so "a%2Bb%3D" is stored as "a+b=" and "second" is dropped. In
  // the row before it the padding alone is kMaxRequestBytes long, so the path and state in front
  // of it push the request over the limit.
  const std::vector<Case> cases = {
      {"root path", "/?state=" + kState + "&token=t&refresh_token=r&username=u", 404, std::nullopt},
      {"longer path", "/callback/extra?state=" + kState + "&token=t&refresh_token=r&username=u", 404, std::nullopt},
      {"no state", "/callback?token=t&refresh_token=r&username=u", 400, std::nullopt},
      {"wrong state", "/callback?state=" + std::string(32, 'f') + "&token=t&refresh_token=r&username=u", 400,
       std::nullopt},
      {"state prefix", "/callback?state=" + kState.substr(0, 31) + "&token=t&refresh_token=r&username=u", 400,
       std::nullopt},
      {"empty token", "/callback?state=" + kState + "&token=&refresh_token=r&username=u", 400, std::nullopt},
      {"no username", "/callback?state=" + kState + "&token=t&refresh_token=r", 400, std::nullopt},
      {"a request too long", "/callback?state=" + kState + "&pad=" + std::string(kMaxRequestBytes, 'x'), 431,
       std::nullopt},
      {"encodings and repeats",
       "/callback?state=" + kState + "&token=a%2Bb%3D&token=second&refresh_token=r+s&username=Zo%C3%AB+P", 200,
       CallbackValues{"a+b=", "r s", "Zo\u00eb P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own listener, so values stored by one case cannot satisfy the next.
    CallbackListener listener(kState, page());
    httplib::Client http("127.0.0.1", listener.port());
    http.set_url_encode(false);  // the targets are sent exactly as written
    // A refused request does not use the listener up: a later good one still
    // counts (unless the case itself was the good one).
    const auto first = http.Get(c.target);
    // An httplib result is empty when no reply arrived at all, and reading its status would then
    // be invalid. Refusals, the oversized request included, must therefore reach the client as
    // real HTTP answers.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, c.status);
    if (c.stored) {
      const auto values = listener.values();
      ASSERT_TRUE(values);
      EXPECT_EQ(values->token, c.stored->token);
      EXPECT_EQ(values->refresh_token, c.stored->refresh_token);
      EXPECT_EQ(values->username, c.stored->username);
      continue;
    }
    // A refusal stores nothing, not even in part: the "no username" case carries a good token and
    // refresh token, yet values() stays empty.
    EXPECT_FALSE(listener.values());
    const auto second = http.Get(good);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    ASSERT_TRUE(listener.values());
    EXPECT_EQ(listener.values()->token, "t");
  }
}

TEST(CallbackListener, RepliesCarryThePageOrTheRefusalAndNothingToPassOn) {
  CallbackListener listener(kState, page());
  httplib::Client http("127.0.0.1", listener.port());
  // The state is right but two values are absent, so this passes the state check and gets the
  // refusal for missing values.
  const auto missing = http.Get("/callback?state=" + kState + "&token=t");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body, "Error: falta el token.");
  EXPECT_EQ(missing->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  const auto ok = http.Get("/callback?state=" + kState + "&token=secret-a&refresh_token=secret-r&username=u");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(ok->get_header_value("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(ok->get_header_value("Cache-Control"), "no-store");
  EXPECT_NE(ok->body.find("<html lang=\"es\">"), std::string::npos);
  EXPECT_NE(ok->body.find("<title>Duskward - Autenticaci\u00f3n correcta</title>"), std::string::npos);
  // The <b> in page().done arrives as &lt;b&gt;: the page texts are escaped when they are put into
  // the HTML.
  EXPECT_NE(ok->body.find("Has iniciado sesi\u00f3n &lt;b&gt;"), std::string::npos);
  // Both token values start with "secret", so one search shows that neither is echoed into the
  // page.
  EXPECT_EQ(ok->body.find("secret"), std::string::npos);
}

TEST(CallbackListener, ClosesAfterOneAcceptedCallbackAndListensOnlyOnLoopback) {
  CallbackListener listener(kState, page());
  // Kept in a local because the port is needed again after close().
  const int port = listener.port();
  // The machine's other addresses: nothing listens there.
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_port = htons(static_cast<std::uint16_t>(port));
    other.sin_addr.s_addr = htonl(0x7f000002);  // 127.0.0.2: local, but not the listener's address
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
    ::close(fd);
  }
  httplib::Client http("127.0.0.1", port);
  ASSERT_EQ(http.Get("/callback?state=" + kState + "&token=1&refresh_token=2&username=3")->status, 200);
  listener.close();
  httplib::Client late("127.0.0.1", port);
  // One second is the most the late attempt may spend on connecting, so it cannot hold up the run.
  late.set_connection_timeout(1, 0);
  EXPECT_FALSE(late.Get("/callback?state=" + kState + "&token=4&refresh_token=5&username=6"));
  // The stored values outlive close(), and they are still those of the first callback: "1", not
  // the "4" sent afterwards.
  EXPECT_EQ(listener.values()->token, "1");
}

// close() has to be repeatable, and destroying a listener that is already closed must work too.
// Nothing is compared here; a failure would show as a hang or a crash, for instance if closing
// waited for a first request.
TEST(CallbackListener, ClosingBeforeAnyRequestEndsAtOnce) {
  auto listener = std::make_unique<CallbackListener>(kState, page());
  listener->close();
  listener->close();
  listener.reset();
  SUCCEED();
}

TEST(CallbackState, IsThirtyTwoHexDigitsAndFresh) {
  const std::string a = new_callback_state();
  const std::string b = new_callback_state();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A constant or cached state would pass both checks above and fail only here.
  EXPECT_NE(a, b);
}

// Members are built in the order they are declared, and each needs the ones before it: the CA is
// made under the directory, the service is built from the CA, and the settings take the address of
// the one and the file of the other. Destruction runs backwards, so the service is gone before its
// directory. The leading :: is needed because a plain `testing` here finds game_client::testing,
// not GoogleTest.
struct Refresh : ::testing::Test {
  tessal::testing::TempDir dir;
  testing::TestCa ca = testing::make_test_ca(dir.path() / "ca");
  testing::AccountService service{ca};
  AccountService settings{service.base(), ca.ca_file};
};

TEST_F(Refresh, OutcomeOfEachAnswer) {
  using testing::RefreshReply;
  struct Case {
    RefreshReply reply;
    std::string status;
    std::optional<std::string> token;
  };
  // A token alone does not mean success: the partial answer yields the access token together with
  // "error", so callers must go by the status. Only the unauthorized answer counts as "expired";
  // the forbidden one is a plain "error".
  const std::vector<Case> cases = {
      {RefreshReply::full, "success", "access-token-7f3a"},
      {RefreshReply::partial, "error", "access-token-7f3a"},
      {RefreshReply::unauthorized, "expired", std::nullopt},
      {RefreshReply::forbidden, "error", std::nullopt},
      {RefreshReply::server_error, "error", std::nullopt},
      {RefreshReply::not_json, "error", std::nullopt},
      {RefreshReply::array, "error", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status + " " + std::to_string(static_cast<int>(c.reply)));
    // One service answers all the cases, so its record of request bodies grows over the loop and
    // is checked once at the end.
    service.set_refresh_reply(c.reply);
    const RefreshResult result = run_silent_refresh(settings, "refresh-token-91c2");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.access_token, c.token);
  }
  // Every request carried exactly the refresh token and the client id.
  for (const std::string& body : service.refresh_bodies()) {
    // Comparing parsed JSON ignores key order and spacing, while equality of the whole object
    // still fails on an extra field.
    EXPECT_EQ(nlohmann::json::parse(body),
              (nlohmann::json{{"refresh_token", "refresh-token-91c2"}, {"client_id", "duskward"}}));
  }
}

TEST_F(Refresh, AnUntrustedCertificateOrAnAbortIsAnError) {
  // Same server, but the settings name no CA file, so the test CA is unknown to the client and the
  // HTTPS connection fails before a request body is sent.
  const RefreshResult untrusted = run_silent_refresh(AccountService{service.base(), std::nullopt}, "r");
  EXPECT_EQ(untrusted.status, "error");
  EXPECT_TRUE(service.refresh_bodies().empty());  // nothing was sent to a server not trusted

  service.set_refresh_reply(testing::RefreshReply::late);
  // The flag is already set when the call starts. It is passed by pointer, so a caller can also
  // set it from another thread.
  std::atomic<bool> abort{true};
  EXPECT_EQ(run_silent_refresh(settings, "r", &abort).status, "error");
}

TEST_F(Refresh, TheWorkerHandsItsResultOverOnce) {
  RefreshWorker worker(settings, "refresh-token-91c2");
  // Polls for at most 500 times 10 ms, about five seconds, and stops as soon as the worker reports
  // that it is finished.
  for (int i = 0; i < 500 && !worker.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(worker.finished());
  // result() is read only after finished() is true, and it is read twice, so the first read must
  // not empty it.
  EXPECT_EQ(worker.result().status, "success");
  EXPECT_EQ(worker.result().username, std::optional<std::string>("Ann Player"));
}

}  // namespace
}  // namespace game_client::client
