// The web client against the stand-in service on loopback: the result table
// of call(), the direct requests, the endpoints' shapes, and the safety
// rules (no redirect, verified certificates, loopback-only http, masked
// secrets).
#include <gtest/gtest.h>

#include <filesystem>

#include "game_server/api.hpp"
#include "game_server/config.hpp"
#include "game_server/tests/support/log_capture.hpp"
#include "game_server/tests/support/standin_service.hpp"

namespace game_server {
namespace api_test {
namespace {

using testing::StandInService;
using tessal::utils::Json;

// Installed as api_token by use(). The secrets test then looks for this exact text in the request
// headers and in the log.
constexpr const char* kKey = "server-key-123";

// Only builds a path; the directory is neither created nor removed here. The process id in the
// name keeps two test runs on one machine out of each other's files.
std::filesystem::path scratch(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("duskward-api-" + name + "-" + std::to_string(::getpid()));
}

// The settings live in the config module, not in the fixture, so TearDown drops them after each
// test and no service URL of a finished test reaches the next one.
class ApiTest : public ::testing::Test {
 protected:
  // Starts from the same four settings on each call and lets extra overwrite or add keys, so
  // use(service, {{"api_off", true}}) keeps the URL and the key but switches the API off. A test
  // may call it again halfway to change the settings while the service keeps running.
  void use(const StandInService& service, Json extra = Json::object()) {
    Json settings{{"api_off", false}, {"api_url", service.url()}, {"api_token", kKey}, {"debug", false}};
    for (const auto& [k, v] : extra.items()) settings[k] = v;
    config::install_for_tests(settings);
  }
  void TearDown() override { config::install_for_tests(std::nullopt); }
};

// A 204 gives true without a body. For 200 and 201 the body is parsed, with true and false taken
// in any letter case and other plain text returned as a string. A 404 gives null even when it
// carries JSON, and the other statuses here give false. Two results are therefore ambiguous: null
// is also a body of "null", and false is also a body of "FALSE".
TEST_F(ApiTest, CallResultTable) {
  StandInService service;
  use(service);
  struct Case {
    int status;
    std::string body;
    Json expected;
  };
  const std::vector<Case> cases{
      {204, "", true},
      {200, "True", true},
      {200, "FALSE", false},
      {200, "word", "word"},
      {200, "null", Json()},
      {201, R"({"a": 1})", Json{{"a", 1}}},
      {200, "[1, 2]", Json::array({1, 2})},
      {404, R"({"error": "x"})", Json()},
      {401, "denied", false},
      {409, "conflict", false},
      {500, "boom", false},
      {301, "", false},
  };
  for (const auto& c : cases) {
    service.script("thing/", {c.status, c.body, 0, ""});
    EXPECT_EQ(api::call("GET", "thing/"), c.expected) << c.status << " " << c.body;
  }
}

TEST_F(ApiTest, FailuresLogStatusAndBodyButNeverSecrets) {
  StandInService service;
  use(service);
  testing::LogCapture log;
  // A service that echoes the request back must not put the secrets in a log.
  service.script("user/update/", {500, std::string("echo ") + kKey + " tok-secret", 0, ""});
  // The scripted body holds both the server key and the player's token, so the expected log line
  // has two separate masks. A client that masked only its own key would still show tok-secret.
  EXPECT_EQ(api::post_user("tok-secret", Json{{"uuid", "u"}}), Json(false));
  EXPECT_TRUE(log->contains("Error en API POST user/update/ (Status: 500): echo *** ***"));
  for (const auto& line : log->lines()) {
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    EXPECT_EQ(line.find("tok-secret"), std::string::npos) << line;
  }
  // The token went in the JSON body, the key in X-API-Key, nowhere else.
  const auto requests = service.requests_to("user/update/");
  // An ASSERT, because the lines below index requests[0] and must not run on an empty list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.at("X-API-Key"), kKey);
  EXPECT_EQ(requests[0].headers.at("Content-Type"), "application/json");
  // Compared as text, so the token comes first, the caller's fields follow, and the spacing after
  // colons and commas counts too.
  EXPECT_EQ(requests[0].body, R"({"token": "tok-secret", "uuid": "u"})");
  EXPECT_EQ(requests[0].query, "");
}

// Each function has its own answer for a disabled API: false, null, an empty list, a refusal with
// a text for the player, or a single language. Callers rely on these shapes, so a change to one of
// them shows here.
TEST_F(ApiTest, ApiOffSendsNothing) {
  StandInService service;
  use(service, Json{{"api_off", true}});
  testing::LogCapture log;
  EXPECT_EQ(api::call("GET", "thing/"), Json(false));
  EXPECT_TRUE(log->contains("API desactivada (api_off=True). Omitiendo GET thing/"));
  EXPECT_EQ(api::get_user("ann"), Json(false));
  EXPECT_TRUE(api::resolve_access_token("t").is_null());
  EXPECT_EQ(api::choose_player_name("t", "n"),
            std::make_pair(false, std::string("Profile names are unavailable while the API is disabled.")));
  EXPECT_EQ(api::search_users("x"), Json::array());
  EXPECT_EQ(api::users_banned(), Json::array());
  EXPECT_FALSE(api::is_banned("t", "u"));
  EXPECT_EQ(api::get_languages().size(), 1u);
  EXPECT_TRUE(api::get_language("en").is_null());
  EXPECT_EQ(api::post_ping(), Json(false));
  // The results above could also come from failed requests; only the empty request list proves
  // that nothing was sent.
  EXPECT_TRUE(service.requests().empty());
}

// All five bases must end in the same URL: trailing slashes go, the /duskward/api part is added
// only when the base does not already end in it, and a leading slash on the path does not double
// up.
TEST_F(ApiTest, UrlBuilding) {
  for (const std::string base : {"https://h.example", "https://h.example/", "https://h.example//",
                                 "https://h.example/duskward/api", "https://h.example/duskward/api/"}) {
    config::install_for_tests(Json{{"api_url", base}});
    EXPECT_EQ(api::_api_url("user/"), "https://h.example/duskward/api/user/") << base;
    EXPECT_EQ(api::_api_url("/user/"), "https://h.example/duskward/api/user/") << base;
  }
}

// The scheme is compared without regard to case. Plain http passes only for a literal loopback
// address, which includes the whole 127.x.x.x range and ::1. A host name does not count, not even
// localhost, and neither does a private address such as 10.0.0.1.
TEST_F(ApiTest, OnlyHttpsOrLoopbackHttp) {
  struct Case {
    std::string url;
    bool usable;
  };
  for (const auto& c : std::vector<Case>{{"https://api.example", true},
                                         {"HTTPS://api.example/x", true},
                                         {"http://127.0.0.1:8080", true},
                                         {"http://127.9.9.9", true},
                                         {"http://[::1]:80/", true},
                                         {"http://api.example", false},
                                         {"http://localhost", false},
                                         {"http://10.0.0.1", false},
                                         {"ftp://127.0.0.1", false},
                                         {"file:///etc/passwd", false},
                                         {"", false},
                                         {"not a url", false}}) {
    // api_url_problem() returns a description of what is wrong, so an empty text means that the
    // URL is usable.
    EXPECT_EQ(api::api_url_problem(c.url).empty(), c.usable) << c.url;
  }
}

TEST_F(ApiTest, RedirectIsNotFollowed) {
  StandInService target;
  StandInService service;
  use(service);
  // The last field of the scripted answer points to the second service. Its path is a valid one
  // there, so a client that followed it would leave a request in target.
  service.script("user/ban/", {200, "", 0, target.url() + "/duskward/api/user/ban/"});
  EXPECT_EQ(api::ban("42"), Json(false));
  EXPECT_TRUE(target.requests().empty());
}

// The same service is called twice, first without and then with its certificate as api_ca_file.
// Only the trust setting changes between the two calls, so it alone explains the different
// results.
TEST_F(ApiTest, UntrustedCertificateFailsBeforeAnyRequest) {
  const auto dir = scratch("cert");
  const auto cert = testing::make_test_certificate(dir);
  StandInService service(cert);
  use(service);  // no api_ca_file: the test's own certificate is not trusted
  EXPECT_EQ(api::call("GET", "languages/"), Json(false));
  // The connection has to fail during the TLS handshake, before the header with the server key is
  // written.
  EXPECT_TRUE(service.requests().empty());
  use(service, Json{{"api_ca_file", cert.cert.string()}});
  EXPECT_EQ(api::call("GET", "languages/").size(), 2u);
  // One request in total: the second call arrived and the first one left no trace.
  EXPECT_EQ(service.requests().size(), 1u);
  // A failed EXPECT does not leave the function, so the directory is removed even when a check
  // above fails.
  std::filesystem::remove_all(dir);
}

TEST_F(ApiTest, AnswerLargerThanTheLimitFails) {
  StandInService service;
  use(service);
  // Two brackets around kMaxAnswerBytes blanks make a body two bytes over the limit. It is still a
  // valid empty JSON array, so only its size can turn the result into false.
  service.script("ranking/", {200, "[" + std::string(api::kMaxAnswerBytes, ' ') + "]", 0, ""});
  EXPECT_EQ(api::call("GET", "ranking/"), Json(false));
}

// Here only 200 counts as success, while call() also accepts 201. A 409 passes on the service's
// own error text if the body has one, and sets _profile_name_required for the missing player name.
// Other statuses give a fixed text plus _status. A 200 that is not JSON has no _status, and a 200
// with JSON that is not an object gives null.
TEST_F(ApiTest, TokenResolutionTable) {
  StandInService service;
  use(service);
  struct Case {
    int status;
    std::string body;
    Json expected;
  };
  const std::vector<Case> cases{
      {200, R"({"id": 7, "name": "Ann"})", Json{{"id", 7}, {"name", "Ann"}}},
      {200, "[1]", Json()},
      {409, R"({"error": "A Duskward player name must be selected first."})",
       Json{{"_error", "A Duskward player name must be selected first."}, {"_status", 409},
            {"_profile_name_required", true}}},
      {409, "not json",
       Json{{"_error", "The profile service could not process that request."}, {"_status", 409},
            {"_profile_name_required", false}}},
      {201, "{}", Json{{"_error", "Your sign-in session could not be verified. Please try again."}, {"_status", 201}}},
      {500, "", Json{{"_error", "Your sign-in session could not be verified. Please try again."}, {"_status", 500}}},
      {200, "not json", Json{{"_error", "The profile service is unavailable. Please try again later."}}},
  };
  for (const auto& c : cases) {
    service.script("auth/resolve/", {c.status, c.body, 0, ""});
    EXPECT_EQ(api::resolve_access_token("tok"), c.expected) << c.status << " " << c.body;
  }
  const auto requests = service.requests_to("auth/resolve/");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].body, R"({"token": "tok"})");
  // Without a key nothing is sent.
  use(service, Json{{"api_token", ""}});
  EXPECT_TRUE(api::resolve_access_token("tok").is_null());
  EXPECT_EQ(api::choose_player_name("tok", "Ann").second, "The profile service is not configured on this server.");
  EXPECT_EQ(service.requests_to("auth/resolve/").size(), requests.size());
}

// The service's error text reaches the player only when it is a JSON string. A number such as 5,
// or a body that is not JSON, is replaced by the generic text.
TEST_F(ApiTest, ProfileNameRequests) {
  StandInService service;
  use(service);
  struct Case {
    int status;
    std::string body;
    std::pair<bool, std::string> expected;
  };
  for (const auto& c : std::vector<Case>{{204, "", {true, ""}},
                                         {400, R"({"error": "Name taken."})", {false, "Name taken."}},
                                         {400, R"({"error": 5})", {false, api::kGenericServiceError}},
                                         {400, "oops", {false, api::kGenericServiceError}}}) {
    service.script("user/name/choose/", {c.status, c.body, 0, ""});
    EXPECT_EQ(api::choose_player_name("tok", "Ann"), c.expected) << c.body;
  }
  EXPECT_EQ(service.requests_to("user/name/choose/")[0].body, R"({"token": "tok", "name": "Ann"})");
}

// search_users() wraps each plain name in an object with a name field, while users_banned() passes
// the names on as they came. An object where a list is expected becomes an empty list, so callers
// can loop over the result without checking it.
TEST_F(ApiTest, ListsAndBanStates) {
  StandInService service;
  use(service);
  service.script("user/search/", {200, R"(["a", "b"])", 0, ""});
  EXPECT_EQ(api::search_users("x"), Json::array({Json{{"name", "a"}}, Json{{"name", "b"}}}));
  EXPECT_EQ(service.requests_to("user/search/")[0].query, "username=x");
  service.script("user/search/", {200, R"({"a": 1})", 0, ""});
  EXPECT_EQ(api::search_users("x"), Json::array());
  service.script("user/banned/", {200, R"(["a"])", 0, ""});
  EXPECT_EQ(api::users_banned(), Json::array({"a"}));

  struct Case {
    int status;
    std::string body;
    api::BanState expected;
  };
  // A failed look-up has a state of its own and is not folded into not_banned. A 404 or an object
  // without the banned field is a real answer and means not banned; a 500 or 302 tells nothing
  // about the player.
  for (const auto& c : std::vector<Case>{{200, "true", api::BanState::banned},
                                         {200, "false", api::BanState::not_banned},
                                         {200, R"({"banned": true})", api::BanState::banned},
                                         {200, "{}", api::BanState::not_banned},
                                         {404, "", api::BanState::not_banned},
                                         {500, "", api::BanState::failed},
                                         {302, "", api::BanState::failed}}) {
    service.script("user/is_banned/", {c.status, c.body, 0, ""});
    EXPECT_EQ(api::ban_state("tok", "dev"), c.expected) << c.status << " " << c.body;
  }
  // An empty list from the service still yields English. Renaming the first entry of one result
  // must not show in the next, so the built-in list may not be handed out for callers to change.
  service.script("languages/", {200, "[]", 0, ""});
  auto langs = api::get_languages();
  langs[0]["name"] = "changed";
  EXPECT_EQ(api::get_languages()[0]["name"], "English");
  service.script("user/", {404, "", 0, ""});
  EXPECT_TRUE(api::get_user("nobody").is_null());
}

TEST_F(ApiTest, UnreachableServiceFailsWithOneLine) {
  std::uint16_t port = 0;
  {
    StandInService gone;
    port = gone.port();
  }
  config::install_for_tests(Json{{"api_off", false}, {"api_url", "http://127.0.0.1:" + std::to_string(port)},
                                 {"api_token", kKey}});
  testing::LogCapture log;
  EXPECT_EQ(api::call("GET", "languages/"), Json(false));
  // The count must be exactly one: a failed call writes a single line with the full URL, not one
  // per layer or attempt.
  EXPECT_EQ(log->count("Fallo de conexión con la API en http://127.0.0.1:" + std::to_string(port) +
                       "/duskward/api/languages/"),
            1u);
}

}  // namespace
}  // namespace api_test
}  // namespace game_server
