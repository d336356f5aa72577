// The self-update's work: the manifest check, the verified download, the safe
// unpack and the hand-over to the bootstrap. Nothing here touches scenes,
// menus or speech; callers choose the thread and turn results into screens.
//
// Check: GET update.json from the update host (a build setting) over HTTPS.
// Linux reads downloads["Linux64"], which must be an object with an https
// `url` and a 64-hex `sha256`; a version that is not newer than the running
// one (dotted numbers, compared numerically) is no offer.
//
// Confirmation: a fresh 0700 temporary directory gets update.zip (streamed in
// 8 KiB reports through SHA-256 to the file, size-bounded), update/ (every
// member checked before anything is written: no absolute name, no ".." part,
// no link or other non-regular entry, per-member and total size bounds) and
// the bootstrap moved out of update/. The bootstrap is started with
// posix_spawn and an argument vector: bootstrap, client pid, source
// directory, application directory, executable (/proc/self/exe); no shell.
// Every failure on the way removes the directory, calls the error callback
// once and answers false.
//
// Transfers: HTTPS only, redirects included; 8 s to connect, a stall limit on
// every wait, a total bound on the manifest request (the manual check holds
// the main thread) and on the package download, size bounds on manifest and
// package. A session can be
// aborted from another thread (shutdown), which ends its transfer at the next
// progress tick.
//
// Tests point the check at a loopback service with its own CA and shorter
// limits through set_service_for_testing (the headless harness passes them);
// a test that starts the real program sets DUSKWARD_UPDATE_HOST to a loopback
// host (see update_endpoint).
//
// Logger: "update".
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tessal/core/i18n.hpp"

namespace game_client::update {

inline constexpr const char* kManifestPath = "/duskward/public/update.json";
inline constexpr const char* kManifestKey = "Linux64";
inline constexpr const char* kBootstrapName = "bootstrap-lin.sh";
inline constexpr const char* kDamagedText =
    tessal::core::i18n::N_("The update download is damaged or could not be verified. Please try again later.");
inline constexpr const char* kNotInstalledText =
    tessal::core::i18n::N_("The update could not be installed. Please try again later.");
// Bytes per progress report (and per digest step).
inline constexpr std::size_t kChunkSize = 8192;

struct UpdateLimits {
  // A host that does not answer the connection attempt is given up.
  double connect_seconds = 8.0;
  // No byte for this long on any wait ends the transfer (a stalled host).
  double stall_seconds = 8.0;
  // The whole manifest request: the manual check blocks the frame loop.
  double manifest_total_seconds = 15.0;
  // The whole package download: a release of tens of MiB comes in a few
  // minutes even at 64 KiB/s; a host still sending after this is trickling
  // bytes to keep the download alive (which the stall limit alone allows).
  double package_total_seconds = 30.0 * 60.0;
  // update.json is a few hundred bytes; anything near this is not one.
  std::int64_t max_manifest_bytes = 1 << 20;
  // A release is tens of MiB; this leaves room without letting a host fill
  // the disk.
  std::int64_t max_package_bytes = std::int64_t{2} << 30;
  // Unpacked: one member and all together (a zip bomb stops here), and the
  // number of members.
  std::int64_t max_member_bytes = std::int64_t{1} << 30;
  std::int64_t max_total_bytes = std::int64_t{4} << 30;
  std::int64_t max_members = 100000;
};

// Failures of a transfer, by what the player is told.
struct UpdateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The host cannot be reached: resolving, connecting, the TLS handshake or the
// certificate fails, or connecting times out.
struct ConnectionError : UpdateError {
  using UpdateError::UpdateError;
};
// The host answered with status 400 or above.
struct HttpError : UpdateError {
  HttpError(long status, const std::string& what) : UpdateError(what), status(status) {}
  long status;
};
// Connected, then no usable answer: a stall, a cut stream, a refused
// redirect, an over-long body, a body that is not JSON.
struct TransferError : UpdateError {
  using UpdateError::UpdateError;
};
// The package is not what the manifest promised, or not safe to unpack.
struct PackageError : UpdateError {
  using UpdateError::UpdateError;
};

// One HTTPS client identity: its User-Agent, trust and limits. Used by one
// thread at a time; abort() from any thread.
class HttpSession {
 public:
  HttpSession(std::string user_agent, std::optional<std::filesystem::path> ca_file, UpdateLimits limits);
  const std::string& user_agent() const { return user_agent_; }
  const UpdateLimits& limits() const { return limits_; }
  // GET `url` whole into memory (at most `max_bytes`), bounded by
  // `total_seconds` (0: no total bound).
  std::string get(const std::string& url, std::int64_t max_bytes, double total_seconds);
  // GET `url` streaming: `on_size` once with the announced size (0 when none)
  // before the first `on_data`; the body in pieces as they come.
  void stream(const std::string& url, const std::function<void(std::int64_t)>& on_size,
              const std::function<void(const char*, std::size_t)>& on_data);
  void abort() { aborted_->store(true); }
  bool aborted() const { return aborted_->load(); }

 private:
  std::string user_agent_;
  std::optional<std::filesystem::path> ca_file_;
  UpdateLimits limits_;
  std::shared_ptr<std::atomic<bool>> aborted_ = std::make_shared<std::atomic<bool>>(false);
};

// What a check offers and a confirmation consumes.
struct UpdateInfo {
  std::shared_ptr<HttpSession> requests_session;
  std::string update_url;
  std::string version;
  std::string expected_sha256;  // 64 lower-case hex digits
};

// Ends every transfer in progress and refuses new ones while true (exit:
// the owned workers are then joined quickly). Any thread.
void set_transfers_aborted(bool aborted);

// --- Test hook -------------------------------------------------------------
struct ServiceSettings {
  std::string endpoint;                 // the manifest's full URL
  std::optional<std::filesystem::path> ca_file;
  UpdateLimits limits;
};
void set_service_for_testing(std::optional<ServiceSettings> service);

// The manifest URL: the build's update host + kManifestPath (or the test's).
// A build with tests takes the host from DUSKWARD_UPDATE_HOST when that names
// a loopback https host (127.0.0.0/8 or ::1, an optional port, nothing else).
std::string update_endpoint();
bool is_loopback_update_host(const std::string& host);

// Dotted numbers ("2026.9.25"): nullopt for anything else (empty parts,
// signs, letters, parts of more than 9 digits).
std::optional<std::vector<std::uint32_t>> parse_version(const std::string& text);
// <0, 0, >0; missing trailing parts count as 0 ("1.2" == "1.2.0").
int compare_versions(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);

std::shared_ptr<HttpSession> create_requests_session(const std::string& app_name, const std::string& version);

using AvailableCallback =
    std::function<void(const std::string& version, const nlohmann::ordered_json& description, const UpdateInfo& info)>;
using ProgressCallback = std::function<void(std::int64_t total_downloaded, std::int64_t total_size)>;
using CompleteCallback = std::function<void()>;
using ErrorCallback = std::function<void(const std::string& message)>;

// The decoded manifest. Throws ConnectionError, HttpError or TransferError.
nlohmann::ordered_json find_update(const std::string& endpoint, HttpSession& session);

// An offer, or nullopt. With `available` it is called instead and nullopt
// returned. Transfer failures reach the caller (see find_update).
std::optional<UpdateInfo> check_for_update(const AvailableCallback& available = {});
std::optional<UpdateInfo> check_for_update(const std::string& app_name, const std::string& current_version,
                                           const std::string& endpoint, const AvailableCallback& available = {});

// True when the package was downloaded, verified, unpacked and the bootstrap
// started (the directory is then left for it); otherwise false after one
// error callback (the directory removed). `temp_root` null: the system's.
bool confirm_update(const UpdateInfo& info, const ProgressCallback& progress = {},
                    const CompleteCallback& complete = {}, const ErrorCallback& error = {},
                    const std::optional<std::filesystem::path>& temp_root = std::nullopt);

// The steps (each throws on failure).
std::filesystem::path download_update(const std::string& update_url, const std::filesystem::path& destination,
                                      HttpSession& session, const ProgressCallback& progress,
                                      const std::string& expected_sha256);
std::filesystem::path extract_update(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                     const UpdateLimits& limits);
std::filesystem::path move_bootstrap(const std::filesystem::path& extracted_path);
// Returns the child's pid.
int execute_bootstrap(const std::filesystem::path& bootstrap_path, const std::filesystem::path& source_path);
std::string bootstrap_name();
void make_executable(const std::filesystem::path& path);

}  // namespace game_client::update
