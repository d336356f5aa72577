// The self-update against a loopback HTTPS stand-in with a CA of the test's
// own: the formatters, version order, the manifest table with its log lines,
// the check's failures by kind, a whole confirmation with its hand-over, and
// every refused package.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "game_client/paths.hpp"
#include "game_client/testing/update_service.hpp"
#include "game_client/tests/support/update_fixtures.hpp"
#include "game_client/update/update.hpp"
#include "game_client/update/utils.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/src/support/log.hpp"

namespace update_test {
namespace {

namespace fs = std::filesystem;
namespace up = game_client::update;
using namespace update_fixtures;
using game_client::testing::Route;

constexpr const char* kManifest = "/duskward/public/update.json";
// Chosen so that the two ways of comparing disagree: 2026.10.1 is newer by number (10 > 9) but
// sorts earlier as text ('1' < '9').
constexpr const char* kRunning = "2026.9.25";

// The unit changes at each power of 1024: 1023 stays a bare number, and 1536 / 1024 gives 1.50KB.
// PB is the last unit, so 2048 PB keeps counting in it.
TEST(UpdateUtils, ByteCounts) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},           {1023, "1023"},          {1024, "1.00KB"},        {1536, "1.50KB"},
      {1048576, "1.00MB"}, {1572864, "1.50MB"},     {25165824, "24.00MB"},   {1073741824, "1.00GB"},
      {1099511627776LL, "1.00TB"}, {1125899906842624LL, "1.00PB"}, {1125899906842624LL * 2048, "2048.00PB"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(up::utils::convert_bytes(n), text) << n;
}

TEST(UpdateUtils, Durations) {
  struct Case {
    double seconds;
    int precision;
    const char* text;
  };
  // Parts are split off from the largest down: 7322 = 2 * 3600 + 2 * 60 + 2. A zero part in
  // between is left out (2 days, 59 seconds), but the seconds stay even at zero (1 hour, 0
  // second). For -1 the day count floors to -1 and leaves 86399 seconds, which is 23:59:59.
  const Case cases[] = {
      {0, 0, "0 second"},
      {1, 0, "1 second"},
      {2, 0, "2 seconds"},
      {59.5, 1, "59.5 seconds"},
      {1.5, 1, "1.5 second"},  // below 2: the singular
      {61, 0, "1 minute, 1 second"},
      {3600, 0, "1 hour, 0 second"},
      {7322, 0, "2 hours, 2 minutes, 2 seconds"},
      {90061, 0, "1 day, 1 hour, 1 minute, 1 second"},
      {125, 1, "2 minutes, 5.0 seconds"},
      {2 * 86400 + 59, 0, "2 days, 59 seconds"},
      {-1, 0, "23 hours, 59 minutes, 59 seconds"},  // floor: days -1 shows no part
  };
  for (const auto& c : cases) EXPECT_EQ(up::utils::seconds_to_string(c.seconds, c.precision), c.text) << c.seconds;
  // Not-a-number cannot be split into parts, so it is reported as a bad argument and gives no
  // text.
  EXPECT_THROW(up::utils::seconds_to_string(std::nan(""), 0), std::invalid_argument);
}

TEST(UpdateVersions, DottedNumbersCompareNumerically) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {{"2026.10.1", "2026.9.25", 1}, {"2026.9.25", "2026.9.25", 0}, {"2026.1.1", "2026.9.25", -1},
                        {"1.2", "1.2.0", 0},             {"1.2.0.1", "1.2", 1},        {"010", "9", 1}};
  for (const auto& c : cases) {
    const auto a = up::parse_version(c.a);
    const auto b = up::parse_version(c.b);
    // Fatal, because both values are dereferenced in the next step.
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(up::compare_versions(*a, *b), c.order) << c.a << " " << c.b;
  }
  // Parsing is strict: empty parts, signs, blanks and letters each make the whole text invalid,
  // and so does a part of ten digits. Nothing is trimmed or read up to the first bad character.
  for (const char* bad : {"", "1..2", ".1", "1.", "1.2a", "-1", "+1", "1.2 ", " 1", "0.0.0-dev", "1234567890"}) {
    EXPECT_FALSE(up::parse_version(bad)) << bad;
  }
}

// The game a player builds asks the makers' host; only a loopback host given
// in the environment (by a test that starts the real program) replaces it.
TEST(UpdateHost, TheBuildAsksTheMakersHostAndOnlyALoopbackOverrideReplacesIt) {
  const char* kept = std::getenv("DUSKWARD_UPDATE_HOST");
  // Copied into a string at once, since the setenv and unsetenv calls below may invalidate the
  // pointer that getenv returned.
  const std::optional<std::string> saved = kept ? std::optional<std::string>(kept) : std::nullopt;
  // Drops any injected service, so that the environment is what decides the endpoint in this test.
  up::set_service_for_testing(std::nullopt);
  const std::string makers = std::string("https://duskward.brannocksoftware.com") + up::kManifestPath;

  unsetenv("DUSKWARD_UPDATE_HOST");
  EXPECT_EQ(up::update_endpoint(), makers);

  const struct {
    const char* host;
    bool honoured;
  } cases[] = {
      {"https://127.0.0.1:9", true},
      {"https://127.45.0.2:44321", true},
      {"https://[::1]:8443", true},
      {"https://127.0.0.1", true},
      {"http://127.0.0.1:9", false},           // not TLS
      {"https://128.0.0.1:9", false},          // not loopback
      {"https://127.0.0.1.example.com", false},
      {"https://localhost:9", false},          // a name resolves wherever the resolver says
      {"https://[::2]:9", false},
      {"https://127.0.0.1:9/evil", false},     // nothing after the port
      {"https://user@127.0.0.1:9", false},
      {"https://127.0.0.1:123456", false},
      {"https://127.0.0.1:", false},
  };
  // A refused value is no error: the endpoint falls back to the makers' address as if the variable
  // were unset. An accepted one is used as given, port included, with the manifest path appended.
  for (const auto& c : cases) {
    setenv("DUSKWARD_UPDATE_HOST", c.host, 1);
    EXPECT_EQ(up::update_endpoint(), c.honoured ? std::string(c.host) + up::kManifestPath : makers) << c.host;
  }

  // The environment is shared by the whole process, so the value found at the start is put back,
  // or the variable removed if there was none.
  if (saved) {
    setenv("DUSKWARD_UPDATE_HOST", saved->c_str(), 1);
  } else {
    unsetenv("DUSKWARD_UPDATE_HOST");
  }
}

// The fixture has the same name as the loopback server class it owns, which is why the server is
// written with its full namespace throughout. Tests set routes on the server, run the real check
// or confirmation against it, and read the outcome from return values, callbacks, log lines and
// the disk.
class UpdateService : public ::testing::Test {
 protected:
  void SetUp() override {
    ca = game_client::testing::make_test_ca(work.path() / "ca");
    service = std::make_unique<game_client::testing::UpdateService>(ca);
    limits.stall_seconds = 1;
    // Kept well apart from the stall limit, so that a test can tell from the elapsed time which of
    // the two ended a transfer.
    limits.manifest_total_seconds = 5;
    use_service();
    log_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);
    // Logger name, level and message, so a line reads "update debug No update available";
    // log_lines and the expected texts below depend on this form.
    log_sink->set_pattern("%n %l %v");
    tessal_core::log::set_sinks({log_sink});
    // The lines for "no update" are logged at debug level and would be missing from the record at
    // a higher one.
    tessal_core::log::set_default_level(spdlog::level::debug);
    app = work.path() / "app";
    fs::create_directories(app);
    // Sets the application path that the bootstrap is later expected to receive as its third
    // value.
    game_client::paths::configure(app);
    temp_root = work.path() / "tmp";
    fs::create_directories(temp_root);
  }
  void TearDown() override {
    up::set_service_for_testing(std::nullopt);
    // The sink writes into log_text, which dies with the fixture, so logging must let go of it
    // here.
    tessal_core::log::set_sinks({});
  }

  void use_service(std::optional<fs::path> ca_file = std::nullopt, std::string endpoint = {}) {
    up::set_service_for_testing(
        up::ServiceSettings{endpoint.empty() ? service->url(kManifest) : endpoint, ca_file ? ca_file : ca.ca_file, limits});
  }

  void serve_manifest(const std::string& body) { service->set(kManifest, Route{200, body, "application/json"}); }

  // Returns the update logger's lines since the last call and empties the buffer, so a second call
  // right away gives nothing. Callers also use it just to discard older lines.
  std::vector<std::string> log_lines() {
    std::vector<std::string> out;
    std::istringstream in(log_text.str());
    for (std::string line; std::getline(in, line);) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test;
      // lines of other loggers are dropped.
      if (line.rfind("update ", 0) == 0) out.push_back(line);
    }
    log_text.str("");
    return out;
  }

  std::shared_ptr<up::HttpSession> session() { return up::create_requests_session("Duskward", kRunning); }

  // The package served under /pkg/<name>.zip and update info that promises
  // `sha` (its own digest when empty).
  up::UpdateInfo serve_package(const std::string& name, const std::string& bytes, Route route = {},
                               std::string sha = {}) {
    // Just the body is replaced: status, pacing and stall settings of the given route stay, so
    // callers can leave its body out.
    route.body = bytes;
    service->set("/pkg/" + name + ".zip", route);
    return up::UpdateInfo{session(), service->url("/pkg/" + name + ".zip"), "2026.10.1",
                          sha.empty() ? sha256_hex(bytes) : sha};
  }

  bool temp_root_empty() const { return fs::is_empty(temp_root); }

  // Declared first and so destroyed last: the directory is still there while the members below it
  // are torn down.
  tessal::testing::TempDir work;
  game_client::testing::TestCa ca;
  std::unique_ptr<game_client::testing::UpdateService> service;
  up::UpdateLimits limits;
  // Must stay above log_sink, which holds a reference to this stream and has to be destroyed
  // before it.
  std::ostringstream log_text;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> log_sink;
  fs::path app;
  fs::path temp_root;
};

TEST_F(UpdateService, ManifestTable) {
  const std::string sha(64, 'a');
  const std::string url = "https://127.0.0.1/pkg.zip";
  // Wraps a JSON value as the Linux64 entry of a manifest that is newer than the running version,
  // so the entry itself decides the result.
  const auto entry = [&](const std::string& e) {
    return R"({"current_version": "2026.10.1", "downloads": {"Linux64": )" + e + "}}";
  };
  struct Case {
    std::string name;
    std::string body;
    bool offer;
    std::string log;
  };
  const std::string none = "update debug No update available or architecture not supported";
  const std::string bad_sum = "update error Update manifest contains an invalid checksum";
  const std::string bad_entry = "update error Update manifest contains an invalid download entry";
  // An empty value of any of the three kinds means no update, while a filled array is an error. A
  // version that is not newer, or a missing entry for this system, ends quietly at debug level.
  // Bad entries are errors of two sorts: a text entry or an unusable digest is a checksum fault,
  // while a bare number or an unusable address is an entry fault. A numeric version is accepted
  // and compared like text, so 2027 beats 2026.9.25.
  const std::vector<Case> cases = {
      {"empty object", "{}", false, "update debug No update available"},
      {"empty array", "[]", false, "update debug No update available"},
      {"null", "null", false, "update debug No update available"},
      {"non-empty array", "[1]", false, "update error Update manifest is not a JSON object"},
      {"same version", manifest("2026.9.25", url, sha), false, none},
      {"older version", manifest("2026.1.1", url, sha), false, none},
      {"newer by number, older by text", manifest("2026.10.1", url, sha), true,
       "update info A new update is available. Version 2026.10.1"},
      {"extra part", manifest("2026.9.25.1", url, sha), true, "update info A new update is available. Version 2026.9.25.1"},
      {"equal with a zero part", manifest("2026.9.25.0", url, sha), false, none},
      {"trailing blank", manifest("2026.10.1 ", url, sha), false,
       "update error Update manifest version 2026.10.1  cannot be compared with 2026.9.25"},
      {"no downloads", R"({"current_version": "2026.10.1"})", false, none},
      {"only other systems", R"({"current_version": "2026.10.1", "downloads": {"Windows64": "https://x/y.zip"}})",
       false, none},
      {"no version", R"({"downloads": {"Linux64": "https://x/y.zip"}})", false, none},
      {"text entry", entry(R"("https://x/y.zip")"), false, bad_sum},
      {"no digest", entry(R"({"url": "https://x/y.zip"})"), false, bad_sum},
      {"null digest", entry(R"({"url": "https://x/y.zip", "sha256": null})"), false, bad_sum},
      {"number digest", entry(R"({"url": "https://x/y.zip", "sha256": 5})"), false, bad_sum},
      {"short digest", entry(R"({"url": "https://x/y.zip", "sha256": ")" + std::string(63, 'a') + "\"}"), false, bad_sum},
      {"non-hex digest", entry(R"({"url": "https://x/y.zip", "sha256": ")" + std::string(64, 'g') + "\"}"), false, bad_sum},
      {"number url", entry(R"({"url": 5, "sha256": ")" + sha + "\"}"), false, bad_entry},
      {"http url", entry(R"({"url": "http://x/y.zip", "sha256": ")" + sha + "\"}"), false, bad_entry},
      {"number entry", entry("5"), false, bad_entry},
      {"number version", R"({"current_version": 2027, "downloads": {"Linux64": {"url": "https://x/y.zip", "sha256": ")" +
                             sha + "\"}}}",
       true, "update info A new update is available. Version 2027"},
  };
  for (const auto& c : cases) {
    serve_manifest(c.body);
    // Throws away what was logged before this case, so that an earlier case's line cannot satisfy
    // the search below.
    log_lines();
    const auto info = up::check_for_update("Duskward", kRunning, service->url(kManifest));
    EXPECT_EQ(info.has_value(), c.offer) << c.name;
    const auto lines = log_lines();
    // The expected line may stand anywhere among those logged; further lines do not fail the case.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.log), lines.end())
        << c.name << ": " << (lines.empty() ? "(no log)" : lines.back());
  }
}

TEST_F(UpdateService, AnOfferCarriesTheLowerCaseDigestAndGoesToTheCallbackOnce) {
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  serve_manifest(manifest("2026.10.1", "https://127.0.0.1/p.zip", upper));
  const auto info = up::check_for_update("Duskward", kRunning, service->url(kManifest));
  ASSERT_TRUE(info);
  // The manifest's digest was in upper case; it is lowered here because sha256 texts are later
  // compared as strings of one form.
  EXPECT_EQ(info->expected_sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  EXPECT_EQ(info->version, "2026.10.1");
  // Compares from the first blank onwards, so whatever stands before it in the user agent is left
  // open. The single quotes around the version are part of the expected text.
  EXPECT_EQ(info->requests_session->user_agent().substr(info->requests_session->user_agent().find(' ')),
            " Duskward/'2026.9.25'");
  int calls = 0;
  nlohmann::ordered_json description;
  const auto returned = up::check_for_update(
      "Duskward", kRunning, service->url(kManifest),
      [&](const std::string& version, const nlohmann::ordered_json& d, const up::UpdateInfo& i) {
        ++calls;
        description = d;
        EXPECT_EQ(version, "2026.10.1");
        EXPECT_EQ(i.update_url, "https://127.0.0.1/p.zip");
      });
  // With a callback the offer goes there and the return value stays empty, so a caller cannot
  // handle the same offer twice.
  EXPECT_FALSE(returned);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(description, "Fixes");
}

TEST_F(UpdateService, CheckFailuresComeByKind) {
  service->set("/404.json", Route{404, "gone"});
  service->set("/500.json", Route{500, "broken"});
  service->set("/text.json", Route{200, "<html>not json</html>", "text/html"});
  service->set("/to-http.json", Route{302, "", "text/plain", "http://127.0.0.1:1/update.json"});
  service->set("/to-https.json", Route{302, "", "text/plain", service->url(kManifest)});
  // Two MiB of blanks (2 << 20 = 2097152) followed by an empty object is still valid JSON, so it
  // is the size that gets refused and not the text.
  service->set("/huge.json", Route{200, std::string(2 << 20, ' ') + "{}"});
  Route stall{200, std::string(100, ' '), "application/json"};
  stall.stall_after = 10;
  service->set("/stall.json", stall);
  // This is also where the https redirect ends, so following it finds a valid, empty manifest.
  serve_manifest("{}");
  const auto check = [&](const std::string& path) { up::check_for_update("Duskward", kRunning, service->url(path)); };
  // Gives the status carried by an HttpError, or 0 when the check succeeds; any other exception
  // passes through and fails the test. The L keeps both returns of one type, which the deduced
  // return type needs.
  const auto status_of = [&](const std::string& path) {
    try {
      check(path);
    } catch (const up::HttpError& e) {
      return e.status;
    }
    return 0L;
  };
  EXPECT_EQ(status_of("/404.json"), 404);
  EXPECT_EQ(status_of("/500.json"), 500);
  EXPECT_THROW(check("/text.json"), up::TransferError);
  EXPECT_THROW(check("/to-http.json"), up::TransferError);
  EXPECT_NO_THROW(check("/to-https.json"));  // an https redirect is followed
  EXPECT_THROW(check("/huge.json"), up::TransferError);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(check("/stall.json"), up::TransferError);
  // The total limit is 5 s, so ending in under 4 s shows that the silence was noticed and not just
  // the overall time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));  // stall limit 1 s
  // Nobody listening; a server whose certificate the client does not trust.
  const int port = service->port();
  service->stop();
  EXPECT_THROW(up::check_for_update("Duskward", kRunning, "https://127.0.0.1:" + std::to_string(port) + kManifest),
               up::ConnectionError);
  // The client still trusts the fixture's own CA, so the handshake with this second server fails.
  // That counts as a connection failure, the same kind as no listener at all.
  game_client::testing::UpdateService other(game_client::testing::make_test_ca(work.path() / "other"));
  other.set(kManifest, Route{200, "{}"});
  EXPECT_THROW(up::check_for_update("Duskward", kRunning, other.url(kManifest)), up::ConnectionError);
}

TEST_F(UpdateService, AConfirmationDownloadsVerifiesUnpacksAndHandsOver) {
  const fs::path marker = work.path() / "bootstrap-args.txt";
  std::string big(100000, 'x');
  // The bootstrap is packed without an execute bit, which the update has to add, and the last
  // member's name has dot parts, which must vanish on unpacking: it is expected at
  // res/common.zip.enc.
  const std::string package = make_zip(work.path() / "scratch.zip", {{"bootstrap-lin.sh", bootstrap_script(marker), 0100644},
                                                                     {"bin/", "", 040755},
                                                                     {"bin/duskward", big, 0100755},
                                                                     {"./res/./common.zip.enc", "pack"}});
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "content-length" : "no content-length");
    // Without this the second round would find the first round's marker and not wait for its own
    // bootstrap.
    fs::remove(marker);
    Route route;
    route.no_length = !announced;
    const auto info = serve_package(announced ? "good" : "chunked", package, route);
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    int completed = 0;
    int errors = 0;
    ASSERT_TRUE(up::confirm_update(
        info, [&](std::int64_t done, std::int64_t size) { reports.emplace_back(done, size); }, [&] { ++completed; },
        [&](const std::string&) { ++errors; }, temp_root));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(errors, 0);
    ASSERT_FALSE(reports.empty());
    const auto size = static_cast<std::int64_t>(package.size());
    EXPECT_EQ(reports.back().first, size);
    // One report for each block of 8192 bytes, the last one possibly short, hence the rounding up:
    // 20000 bytes would give (20000 + 8191) / 8192 = 3 reports.
    EXPECT_EQ(reports.size(), static_cast<std::size_t>((size + 8191) / 8192));
    // Without a Content-Length the total is unknown and reported as 0, so a progress display must
    // not divide by it.
    for (const auto& r : reports) EXPECT_EQ(r.second, announced ? size : 0);
    // The temporary directory: 0700, update.zip, update/, the bootstrap moved out.
    std::vector<fs::path> dirs;
    for (const auto& e : fs::directory_iterator(temp_root)) dirs.push_back(e.path());
    ASSERT_EQ(dirs.size(), 1U);
    const fs::path dir = dirs.front();
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(read_file(dir / "update.zip"), package);
    EXPECT_EQ(read_file(dir / "update/bin/duskward"), big);
    EXPECT_EQ(read_file(dir / "update/res/common.zip.enc"), "pack");
    EXPECT_FALSE(fs::exists(dir / "update/bootstrap-lin.sh"));
    EXPECT_TRUE((fs::status(dir / "bootstrap-lin.sh").permissions() & fs::perms::owner_exec) != fs::perms::none);
    // The bootstrap ran with its four values, no shell between.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> args;
    std::istringstream lines(read_file(marker));
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    // In order: the process to wait for, the unpacked files, the application's directory and the
    // running executable. A bootstrap relies on these positions.
    EXPECT_EQ(args, (std::vector<std::string>{std::to_string(::getpid()), (dir / "update").string(),
                                              game_client::paths::app_path().string(),
                                              fs::read_symlink("/proc/self/exe").string()}));
    // The next round again expects exactly one directory under temp_root.
    fs::remove_all(dir);
  }
}

TEST_F(UpdateService, RefusedPackagesLeaveNothingBehind) {
  // Each oversized case is meant to cross its own limit: a member of 5000 bytes exceeds 4000, two
  // of 3500 pass singly but make 7000 against 6000, and a package of 60000 exceeds 50000.
  limits.max_member_bytes = 4000;
  limits.max_total_bytes = 6000;
  limits.max_package_bytes = 50000;
  use_service();
  const fs::path marker = work.path() / "bootstrap-args.txt";
  const fs::path escape = work.path() / "evil.txt";
  // A working bootstrap goes into most of the archives, so that the other member is the reason for
  // the refusal and a missing marker proves that nothing was started.
  const Member boot{"bootstrap-lin.sh", bootstrap_script(marker)};
  // Overwrites the same scratch file each time; that works because the archive's bytes are
  // returned and kept in the case.
  const auto zip = [&](std::vector<Member> members) { return make_zip(work.path() / "scratch.zip", members); };
  Route stalled;
  stalled.stall_after = 1000;
  // 4 KiB every 0.7 s: never idle for the stall limit, cut off at the total.
  limits.package_total_seconds = 3;
  use_service();
  Route trickling;
  // 40000 bytes in pieces of 4096 make ten pieces, and the gap of 0.7 s stays under the stall
  // limit of 1 s.
  trickling.piece = 4096;
  trickling.pause_ms = 700;
  struct Case {
    std::string name;
    std::string bytes;
    Route route;
    std::string sha;  // empty: the right one
  };
  // The third value of a member is its Unix mode, whose type bits make an entry a symlink
  // (0120777), a fifo (010644) or a directory (040755). Names that climb out or start at the root
  // are refused even though the digest matches, so the digest does not replace the checks on
  // members.
  const std::vector<Case> cases = {
      {"wrong digest", zip({boot}), {}, std::string(64, '0')},
      {"missing package", "", Route{404}, std::string(64, '0')},
      {"not a zip", "this is not an archive", {}, {}},
      {"zip slip", zip({boot, {"../evil.txt", "x"}}), {}, {}},
      {"deep zip slip", zip({boot, {"a/../../evil.txt", "x"}}), {}, {}},
      {"absolute member", zip({boot, {escape.string(), "x"}}), {}, {}},
      {"symlink member", zip({boot, {"link", escape.string(), 0120777}}), {}, {}},
      {"fifo member", zip({boot, {"pipe", "", 010644}}), {}, {}},
      {"oversized member", zip({boot, {"big.bin", std::string(5000, 'z')}}), {}, {}},
      {"oversized in all", zip({boot, {"a.bin", std::string(3500, 'z')}, {"b.bin", std::string(3500, 'z')}}), {}, {}},
      {"oversized package", std::string(60000, 'p'), {}, {}},
      {"no bootstrap", zip({{"readme.txt", "hello"}}), {}, {}},
      {"bootstrap is a directory", zip({{"bootstrap-lin.sh/", "", 040755}}), {}, {}},
      {"stalled transfer", std::string(20000, 's'), stalled, {}},
      {"trickling transfer", std::string(40000, 't'), trickling, {}},  // 7 s at its pace
      {"redirect to http", "", Route{302, "", "text/plain", "http://127.0.0.1:1/x.zip"}, std::string(64, '0')},
  };
  const std::string damaged = "The update download is damaged or could not be verified. Please try again later.";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // The index gives each case an address of its own, so no route of an earlier case is reused.
    const auto info = serve_package("hostile" + std::to_string(i), c.bytes, c.route, c.sha);
    std::vector<std::string> errors;
    int completed = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(up::confirm_update(info, {}, [&] { ++completed; },
                                    [&](const std::string& m) { errors.push_back(m); }, temp_root))
        << c.name;
    // Above the 3 s total limit and below the time the trickling package would need, so it fails
    // if that limit is not applied.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    // Exactly one report, with the same text for each cause; the player is not told which check
    // failed.
    EXPECT_EQ(errors, std::vector<std::string>{damaged}) << c.name;
    EXPECT_EQ(completed, 0) << c.name;
    EXPECT_TRUE(temp_root_empty()) << c.name;
    // This path lies outside temp_root, so removing the download's folder could not hide a member
    // that had been written there.
    EXPECT_FALSE(fs::exists(escape)) << c.name;
    EXPECT_FALSE(fs::exists(marker)) << c.name;
    EXPECT_FALSE(fs::exists(temp_root.parent_path() / "evil.txt")) << c.name;
  }
}

TEST_F(UpdateService, AFailingProgressReportDoesNotStopTheDownload) {
  const fs::path marker = work.path() / "args.txt";
  // Random bytes hardly compress, so the package spans several blocks of 8192 (30000 bytes need
  // four) and progress is reported more than once. The fixed seed keeps the bytes the same in each
  // run.
  std::mt19937 random(29);
  std::string noise(30000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const auto info = serve_package("ok", make_zip(work.path() / "s.zip", {{"bootstrap-lin.sh", bootstrap_script(marker)},
                                                                          {"data.bin", noise}}));
  int reports = 0;
  EXPECT_TRUE(up::confirm_update(
      info, [&](std::int64_t, std::int64_t) {
        ++reports;
        throw std::runtime_error("dialog gone");
      },
      {}, {}, temp_root));
  // The first report already throws, so a second one shows that the transfer went on; the marker
  // below shows that the hand-over followed too.
  EXPECT_GT(reports, 1);
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(marker));
}

// A record without a session or an address is refused before any transfer. Unlike a failed
// download it is only logged, so the error callback must stay at zero calls.
TEST_F(UpdateService, AnInvalidRecordIsRefusedWithoutACallback) {
  int calls = 0;
  const auto count = [&](const std::string&) { ++calls; };
  EXPECT_FALSE(up::confirm_update(up::UpdateInfo{nullptr, "https://x/y.zip", "1", std::string(64, 'a')}, {}, {},
                                  count, temp_root));
  EXPECT_FALSE(up::confirm_update(up::UpdateInfo{session(), "", "1", std::string(64, 'a')}, {}, {}, count, temp_root));
  EXPECT_EQ(calls, 0);
  // Fetched once for both searches, because reading the lines empties the buffer.
  const auto lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "update error Invalid requests session provided to confirm_update"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "update error No update URL provided to confirm_update"), lines.end());
  EXPECT_TRUE(temp_root_empty());
}

// The parent directories do not exist, so the download's folder cannot be created. The failure
// must arrive as one error report and a false result, not as an exception.
TEST_F(UpdateService, ATemporaryDirectoryThatCannotBeMadeIsAHandledFailure) {
  const auto info = serve_package("any", "x");
  std::vector<std::string> errors;
  EXPECT_FALSE(up::confirm_update(info, {}, {}, [&](const std::string& m) { errors.push_back(m); },
                                  work.path() / "no" / "such" / "dir"));
  EXPECT_EQ(errors.size(), 1U);
}

}  // namespace
}  // namespace update_test
