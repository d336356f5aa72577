/*
 * Finds, downloads, checks, unpacks and starts an update package. check_for_update reads the JSON
 * manifest, compares versions and yields an UpdateInfo with session, URL and digest;
 * confirm_update takes it through download_update, extract_update, move_bootstrap and
 * execute_bootstrap in a fresh temporary directory, which it removes when a step throws. Both
 * HttpSession::get and stream go through run_transfer, whose libcurl callbacks apply the size,
 * stall and abort limits. Failures travel as exceptions until confirm_update turns them into a
 * message for the player. The global abort flag reaches every session, and the service settings
 * are read under a mutex.
 */
#include "game_client/update/update.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "game_client/application.hpp"
#include "game_client/paths.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

#ifndef DUSKWARD_UPDATE_HOST
#define DUSKWARD_UPDATE_HOST "https://duskward.brannocksoftware.com"
#endif

extern char** environ;

namespace game_client::update {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

auto update_log() { return tessal_core::log::get("update"); }

// Set by one thread and polled by transfers on others, hence atomic.
std::atomic<bool> g_all_aborted{false};
std::mutex g_service_mutex;
// While this is empty, the built-in endpoint, default limits and libcurl's default certificates
// apply.
std::optional<ServiceSettings> g_service;

UpdateLimits current_limits() {
  std::lock_guard lock(g_service_mutex);
  return g_service ? g_service->limits : UpdateLimits{};
}

std::optional<fs::path> current_ca() {
  std::lock_guard lock(g_service_mutex);
  return g_service ? g_service->ca_file : std::nullopt;
}

// --- libcurl -----------------------------------------------------------------

void global_init() {
  static std::once_flag once;
  // libcurl's global set-up must happen before other use, and the start-up check and the download
  // worker may both arrive here first; call_once lets one do it while the other waits.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one transfer. It lives on the stack of get() or stream() while run_transfer runs, and
// the C callbacks reach it through their user pointer.
struct Transfer {
  const std::atomic<bool>* aborted = nullptr;
  std::int64_t max_bytes = 0;
  std::int64_t received = 0;
  // Tells a size refusal from other consumer failures, which libcurl reports with the same write
  // error.
  bool too_long = false;
  bool size_told = false;
  // The stall limit: no new byte for this long ends the transfer.
  double stall_seconds = 0;
  // Starts at -1 so that the first tick, even with 0 bytes, counts as a change and starts the
  // stall clock.
  curl_off_t last_bytes = -1;
  std::chrono::steady_clock::time_point last_change{};
  bool stalled = false;
  CURL* curl = nullptr;
  std::function<void(std::int64_t)> on_size;
  std::function<void(const char*, std::size_t)> on_data;
  std::exception_ptr failure;  // thrown by a consumer; re-thrown after the transfer
};

// Returning anything other than n makes libcurl end the transfer with a write error. Exceptions
// are kept in failure, because they must not pass through libcurl's C code.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  try {
    if (!t.size_told) {
      t.size_told = true;
      // libcurl leaves -1 here when the server announced no length. That passes the limit check,
      // and on_size is told 0.
      curl_off_t length = -1;
      curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > t.max_bytes) {
        t.too_long = true;
        return 0;
      }
      if (t.on_size) t.on_size(length > 0 ? static_cast<std::int64_t>(length) : 0);
    }
    // The bytes are counted as well, since the announced length may be missing. With a limit of
    // 100 and 90 received, a piece of 20 makes 110 and is refused before on_data sees it.
    t.received += static_cast<std::int64_t>(n);
    if (t.received > t.max_bytes) {
      t.too_long = true;
      return 0;
    }
    t.on_data(data, n);
  } catch (...) {
    t.failure = std::current_exception();
    return 0;
  }
  return n;
}

// A nonzero result ends the transfer with CURLE_ABORTED_BY_CALLBACK; stalled then tells a stall
// from an abort.
int on_tick(void* user, curl_off_t, curl_off_t now_bytes, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (g_all_aborted.load() || (t.aborted != nullptr && t.aborted->load())) return 1;
  const auto now = std::chrono::steady_clock::now();
  if (now_bytes != t.last_bytes) {
    t.last_bytes = now_bytes;
    // With a limit of 30 seconds and the last byte at second 10, a tick at 35 goes on (25 seconds)
    // and one at 41 stops (31 seconds). The clock also runs while connecting, when the count stays
    // at 0.
    t.last_change = now;
  } else if (std::chrono::duration<double>(now - t.last_change).count() > t.stall_seconds) {
    t.stalled = true;
    return 1;
  }
  return 0;
}

}  // namespace

HttpSession::HttpSession(std::string user_agent, std::optional<fs::path> ca_file, UpdateLimits limits)
    : user_agent_(std::move(user_agent)), ca_file_(std::move(ca_file)), limits_(limits) {}

namespace {

void run_transfer(const HttpSession& session, const std::optional<fs::path>& ca_file, const std::string& url,
                  Transfer& t, double total_seconds) {
  global_init();
  if (g_all_aborted.load()) throw TransferError("the transfer was aborted");
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw TransferError("could not start a transfer");
  t.curl = curl;
  const UpdateLimits& limits = session.limits();
  // libcurl writes into this buffer during the transfer, so it has to outlive the handle; it is
  // read for the message after the clean-up.
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // HTTPS only, for the first request and for every redirect.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate names the host asked for; the line above demands a trusted
  // chain.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file->c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, session.user_agent().c_str());
  // Turns a status of 400 or more into an error code, so an error page is not handed on as a
  // manifest or package.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which would not suit transfers on worker
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_seconds * 1000));
  // The stall limit is kept by the progress callback (curl's own low-speed
  // check averages over seconds and would let a trickle of bytes hide a stall).
  t.stall_seconds = limits.stall_seconds;
  t.last_change = std::chrono::steady_clock::now();
  // Zero or less means no limit on the whole transfer; the stall limit still holds.
  if (total_seconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total_seconds * 1000));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Without this, libcurl does not call on_tick, and neither aborts nor stalls would be noticed.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_tick);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // Status and connect time belong to the handle and must be read before it is cleaned up.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t connect_time = 0;
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect_time);
  curl_easy_cleanup(curl);
  t.curl = nullptr;
  // A consumer's own exception goes first, since the write error it caused would hide the reason.
  if (t.failure) std::rethrow_exception(t.failure);
  if (code == CURLE_OK) return;
  const std::string detail = std::string(curl_easy_strerror(code)) + (error[0] ? std::string(": ") + error : "");
  // Failures to reach the host or agree on TLS become ConnectionError, a bad status becomes
  // HttpError, and the rest become TransferError.
  switch (code) {
    case CURLE_HTTP_RETURNED_ERROR:
      throw HttpError(status, "HTTP status " + std::to_string(status) + " for " + url);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      throw ConnectionError(detail);
    case CURLE_OPERATION_TIMEDOUT:
      // Before the connection stood: the host is unreachable.
      if (connect_time == 0) throw ConnectionError(detail);
      throw TransferError(detail);
    case CURLE_WRITE_ERROR:
      if (t.too_long) throw TransferError("the answer is larger than " + std::to_string(t.max_bytes) + " bytes");
      throw TransferError(detail);
    case CURLE_ABORTED_BY_CALLBACK:
      if (t.stalled) {
        if (connect_time == 0) throw ConnectionError("no answer while connecting");
        throw TransferError("the transfer stalled");
      }
      throw TransferError("the transfer was aborted");
    default:
      throw TransferError(detail);
  }
}

}  // namespace

// Collects the whole answer in memory, so max_bytes also bounds what it may take up.
std::string HttpSession::get(const std::string& url, std::int64_t max_bytes, double total_seconds) {
  std::string body;
  Transfer t;
  t.aborted = aborted_.get();
  t.max_bytes = max_bytes;
  t.on_data = [&body](const char* data, std::size_t n) { body.append(data, n); };
  run_transfer(*this, ca_file_, url, t, total_seconds);
  return body;
}

void HttpSession::stream(const std::string& url, const std::function<void(std::int64_t)>& on_size,
                         const std::function<void(const char*, std::size_t)>& on_data) {
  // The size limit and the total time come from the session, unlike in get(), where the caller
  // gives them. on_size runs once, ahead of the first on_data.
  Transfer t;
  t.aborted = aborted_.get();
  t.max_bytes = limits_.max_package_bytes;
  t.on_size = on_size;
  t.on_data = on_data;
  run_transfer(*this, ca_file_, url, t, limits_.package_total_seconds);
}

// --- Settings ----------------------------------------------------------------

void set_transfers_aborted(bool aborted) { g_all_aborted.store(aborted); }

void set_service_for_testing(std::optional<ServiceSettings> service) {
  std::lock_guard lock(g_service_mutex);
  g_service = std::move(service);
}

bool is_loopback_update_host(const std::string& host) {
  constexpr std::string_view kScheme = "https://";
  if (host.rfind(kScheme, 0) != 0) return false;
  std::string rest = host.substr(kScheme.size());
  std::string address;
  // Brackets enclose an IPv6 address, whose own colons would otherwise be taken for the start of a
  // port.
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) return false;
    address = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
  } else {
    const auto colon = rest.find(':');
    address = rest.substr(0, colon);
    rest = colon == std::string::npos ? std::string() : rest.substr(colon);
  }
  // Nothing but an optional port may follow the address: a path or a user
  // part would change where the request goes.
  if (!rest.empty()) {
    constexpr std::size_t kMaxPortDigits = 5;
    // Allows a colon with one to five digits: ":8443" passes, while ":" and ":123456" do not.
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 1 + kMaxPortDigits) return false;
    for (std::size_t i = 1; i < rest.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
    }
  }
  in_addr v4{};
  // The address arrives in network byte order; after ntohl its first octet is the top byte, so the
  // whole 127 block counts as loopback. inet_pton reads numeric addresses only, so a name such as
  // localhost is refused.
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

namespace {

// The host a build with tests may be pointed at from its environment (a test
// that starts the real program); a build without tests has only its own.
std::string configured_update_host() {
#ifdef DUSKWARD_LOOPBACK_UPDATE_OVERRIDE
  // A variable that is set but empty counts as not set.
  if (const char* asked = std::getenv("DUSKWARD_UPDATE_HOST"); asked != nullptr && *asked != '\0') {
    if (is_loopback_update_host(asked)) return asked;
    update_log()->warn("DUSKWARD_UPDATE_HOST names no loopback https host; the makers' host is asked");
  }
#endif
  return DUSKWARD_UPDATE_HOST;
}

}  // namespace

std::string update_endpoint() {
  {
    std::lock_guard lock(g_service_mutex);
    // The test setting replaces the whole endpoint, path included, whereas the configured host
    // gets kManifestPath appended.
    if (g_service) return g_service->endpoint;
  }
  return configured_update_host() + kManifestPath;
}

std::optional<std::vector<std::uint32_t>> parse_version(const std::string& text) {
  // Nine digits always fit in 32 bits.
  constexpr std::size_t kMaxPartDigits = 9;
  // "1.12.0" becomes {1, 12, 0}. An empty text, "1..2", "1.2." and "1.2-beta" give nullopt,
  // because each part must consist of digits and not be empty.
  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || part.size() > kMaxPartDigits) return std::nullopt;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    // std::stoul cannot throw here: the part has one to nine characters, all digits.
    parts.push_back(static_cast<std::uint32_t>(std::stoul(part)));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

int compare_versions(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  // Missing parts count as 0, so 1.2 equals 1.2.0. Parts compare as numbers: for 1.10 against 1.9
  // the second step sees 10 and 9 and returns 1.
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::uint32_t x = i < a.size() ? a[i] : 0;
    const std::uint32_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::shared_ptr<HttpSession> create_requests_session(const std::string& app_name, const std::string& version) {
  global_init();
  std::string agent = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
  if (!app_name.empty()) agent += " " + app_name + "/'" + version + "'";
  // Certificates and limits are taken now; a later change of the service settings does not reach a
  // session already made.
  return std::make_shared<HttpSession>(agent, current_ca(), current_limits());
}

// --- Check -------------------------------------------------------------------

Json find_update(const std::string& endpoint, HttpSession& session) {
  const std::string body =
      session.get(endpoint, session.limits().max_manifest_bytes, session.limits().manifest_total_seconds);
  try {
    // A body that does not parse is reported as a TransferError, like a download that failed, so
    // callers need no knowledge of the JSON library.
    return Json::parse(body);
  } catch (const Json::exception& e) {
    throw TransferError(std::string("the update manifest is not JSON: ") + e.what());
  }
}

namespace {

// Null, false, 0, an empty string, an empty array and an empty object all count as "no update",
// which check_for_update logs as a normal outcome and not as an error.
bool empty_value(const Json& v) {
  return v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v.get<double>() == 0.0) ||
         (v.is_string() && v.get_ref<const std::string&>().empty()) || ((v.is_array() || v.is_object()) && v.empty());
}

bool is_sha256(const std::string& text) {
  // 32 bytes at two hex digits each. Both letter cases pass; check_for_update lowers them
  // afterwards.
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

}  // namespace

std::optional<UpdateInfo> check_for_update(const AvailableCallback& available) {
  return check_for_update(std::string(application::name), application::version(), update_endpoint(), available);
}

std::optional<UpdateInfo> check_for_update(const std::string& app_name, const std::string& current_version,
                                           const std::string& endpoint, const AvailableCallback& available) {
  // Transfer and parse failures leave this function as exceptions, while a manifest that was read
  // but cannot be used is logged and gives nullopt.
  auto session = create_requests_session(app_name, current_version);
  const Json manifest = find_update(endpoint, *session);
  if (empty_value(manifest)) {
    update_log()->debug("No update available");
    return std::nullopt;
  }
  if (!manifest.is_object()) {
    update_log()->error("Update manifest is not a JSON object");
    return std::nullopt;
  }
  std::string version;
  if (const auto it = manifest.find("current_version"); it != manifest.end()) {
    // A version that is not a string is taken as its JSON text: the number 2.1 becomes "2.1" and
    // parses, while an object's text is refused by parse_version.
    version = it->is_string() ? it->get<std::string>() : it->dump();
  }
  const auto downloads = manifest.find("downloads");
  if (version.empty() || downloads == manifest.end() || !downloads->is_object() || !downloads->contains(kManifestKey)) {
    update_log()->debug("No update available or architecture not supported");
    return std::nullopt;
  }
  const auto offered = parse_version(version);
  const auto running = parse_version(current_version);
  if (!offered || !running) {
    update_log()->error("Update manifest version {} cannot be compared with {}", version, current_version);
    return std::nullopt;
  }
  // An equal version brings no offer, and neither does an older one, so a manifest cannot lead
  // back to an earlier release.
  if (compare_versions(*offered, *running) <= 0) {
    update_log()->debug("No update available or architecture not supported");
    return std::nullopt;
  }
  const Json description = manifest.contains("description") ? manifest.at("description") : Json();
  const Json& entry = downloads->at(kManifestKey);
  if (!entry.is_object() && !entry.is_string()) {
    update_log()->error("Update manifest contains an invalid download entry");
    return std::nullopt;
  }
  // Only a package the makers vouched for is offered: no digest, no offer.
  const auto sha = entry.is_object() ? entry.find("sha256") : entry.end();
  // A plain string entry passed the type check above but ends here, since it has no place for a
  // digest.
  if (!entry.is_object() || sha == entry.end() || !sha->is_string() || !is_sha256(sha->get<std::string>())) {
    update_log()->error("Update manifest contains an invalid checksum");
    return std::nullopt;
  }
  const auto url = entry.find("url");
  if (url == entry.end() || !url->is_string() || url->get<std::string>().rfind("https://", 0) != 0) {
    update_log()->error("Update manifest contains an invalid download entry");
    return std::nullopt;
  }
  update_log()->info("A new update is available. Version {}", version);
  std::string digest = sha->get<std::string>();
  // download_update builds its hex text in lower case and compares the strings exactly.
  for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  UpdateInfo info{session, url->get<std::string>(), version, digest};
  // With a callback the offer goes there and the result is nullopt, so nullopt means "no update"
  // only to callers that passed none.
  if (available) {
    available(version, description, info);
    return std::nullopt;
  }
  return info;
}

// --- Download ----------------------------------------------------------------

fs::path download_update(const std::string& update_url, const fs::path& destination, HttpSession& session,
                         const ProgressCallback& progress, const std::string& expected_sha256) {
  // Owned by a unique_ptr so that the digest context is freed on each of the throws below.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) throw UpdateError("no SHA-256");
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out) throw UpdateError("cannot write " + destination.string());
  std::int64_t total = 0;
  std::int64_t size = 0;
  // Reports go per whole chunk whatever pieces the transfer hands over; the
  // last chunk may be shorter.
  std::vector<char> chunk;
  chunk.reserve(kChunkSize);
  // Writes, hashes, counts and reports one chunk. The digest covers the same bytes that go to the
  // file, so the file need not be read again.
  const auto flush = [&] {
    if (chunk.empty()) return;
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) throw UpdateError("cannot write " + destination.string());
    EVP_DigestUpdate(digest.get(), chunk.data(), chunk.size());
    total += static_cast<std::int64_t>(chunk.size());
    chunk.clear();
    if (progress) {
      // An exception from the progress callback is logged and the download goes on.
      try {
        progress(total, size);
      } catch (const std::exception& e) {
        update_log()->error("Failed calling callback progress with args ({}, {}): {}", total, size, e.what());
      }
    }
  };
  session.stream(
      update_url,
      [&size](std::int64_t announced) {
        size = announced;
        update_log()->debug("Total update size: {}", size);
      },
      [&](const char* data, std::size_t n) {
        while (n > 0) {
          // With a chunk size of 1000 and 900 bytes held, a piece of 250 first gives 100, which
          // fills and flushes the chunk, and the other 150 start the next one.
          const std::size_t take = std::min(n, kChunkSize - chunk.size());
          chunk.insert(chunk.end(), data, data + take);
          data += take;
          n -= take;
          if (chunk.size() == kChunkSize) flush();
        }
      });
  flush();
  // Closing writes out what the stream still buffers, so a full disk may show only now; hence the
  // test after it.
  out.close();
  if (!out) throw UpdateError("cannot write " + destination.string());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  EVP_DigestFinal_ex(digest.get(), md, &md_len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < md_len; ++i) {
    // High half first: the byte 0xAF gives index 10, "a", then index 15, "f".
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 0xF];
  }
  // Nothing may unpack the file before this comparison has passed. On a mismatch the file stays,
  // and confirm_update removes it with its directory.
  if (hex != expected_sha256) throw PackageError("Downloaded update checksum does not match its manifest");
  update_log()->debug("Update downloaded");
  return destination;
}

// --- Unpack ------------------------------------------------------------------

namespace {

struct ZipCloser {
  // Closes the archive without writing changes back, on normal exits and throws alike.
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The member's parts, or a PackageError for a name that could leave the
// destination.
std::vector<std::string> safe_parts(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    throw PackageError("unsafe member name in the update package: " + name);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // After a trailing slash start equals the size, and the last piece is empty and dropped.
  // "a//b/./c" gives a, b, c; "a/../b" is refused although it would stay inside.
  while (start <= name.size()) {
    const auto slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") throw PackageError("unsafe member name in the update package: " + name);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

fs::path extract_update(const fs::path& archive, const fs::path& destination, const UpdateLimits& limits) {
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!zip) throw PackageError("the update package is not a ZIP archive");
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0 || count > limits.max_members) throw PackageError("the update package has too many members");
  struct Member {
    zip_uint64_t index;
    std::vector<std::string> parts;
    bool directory;
    zip_uint64_t size;
    mode_t mode;
  };
  std::vector<Member> members;
  std::int64_t total = 0;
  // Every member is judged before anything is written: one bad member
  // refuses the whole package.
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    // The valid bits tell which fields libzip filled in; name and size are used below and must
    // both be there.
    if (zip_stat_index(zip.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0 ||
        (st.valid & ZIP_STAT_SIZE) == 0) {
      throw PackageError("unreadable member in the update package");
    }
    const std::string name = st.name;
    const bool directory = !name.empty() && name.back() == '/';
    Member m{index, safe_parts(name), directory, st.size, 0644};
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip.get(), index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
      // Unix archivers keep the file mode in the upper 16 bits of the attributes. Type 0 means
      // none was recorded, and the name alone then decides between file and directory.
      const mode_t mode = static_cast<mode_t>(attributes >> 16);
      const mode_t type = mode & S_IFMT;
      if (type != 0 && type != S_IFREG && type != S_IFDIR) {
        throw PackageError("link or special member in the update package: " + name);
      }
      if (type == S_IFDIR && !directory) throw PackageError("directory without '/' in the update package: " + name);
      // Keeps the owner's read and write and drops write for others and the set-id bits: 0777
      // becomes 0755, 0444 becomes 0644. A mode without permission bits leaves the 0644 from
      // above.
      if ((mode & 0777) != 0) m.mode = (mode & 0755) | 0600;
    }
    // A name such as "./" has no parts; as a directory it stands for the destination itself, but a
    // file needs a name.
    if (m.parts.empty() && !directory) throw PackageError("unsafe member name in the update package: " + name);
    if (static_cast<std::int64_t>(st.size) > limits.max_member_bytes) {
      throw PackageError("oversized member in the update package: " + name);
    }
    // Members that each fit may still be too much together: with a total limit of 100, three of 40
    // add up to 120 and the third is refused.
    total += static_cast<std::int64_t>(st.size);
    if (total > limits.max_total_bytes) throw PackageError("the update package unpacks too large");
    members.push_back(std::move(m));
  }
  fs::create_directories(destination);
  std::vector<char> buffer(1 << 16);
  for (const auto& m : members) {
    fs::path target = destination;
    for (const auto& p : m.parts) target /= p;
    if (m.directory) {
      fs::create_directories(target);
      continue;
    }
    // An archive may list a file before its directory or leave the directory out.
    fs::create_directories(target.parent_path());
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> in(zip_fopen_index(zip.get(), m.index, 0), zip_fclose);
    if (!in) throw PackageError("unreadable member in the update package");
    // O_EXCL and O_NOFOLLOW: a repeated name or anything already there is
    // refused, never followed.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m.mode);
    if (fd < 0) throw PackageError("cannot write " + target.string() + ": " + std::strerror(errno));
    std::uint64_t written = 0;
    bool ok = true;
    while (ok) {
      const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
      // A negative count is a read or checksum error, and 0 is the end of the member.
      if (n < 0) ok = false;
      if (n <= 0) break;
      written += static_cast<std::uint64_t>(n);
      // The header's size is what was bounded: more is a lie.
      if (written > m.size) ok = false;
      for (zip_int64_t off = 0; ok && off < n;) {
        // write may take less than asked: of 65536 bytes it may take 40000, and the next round
        // then offers the remaining 25536.
        const ssize_t w = ::write(fd, buffer.data() + off, static_cast<std::size_t>(n - off));
        if (w <= 0) ok = false;
        off += w > 0 ? w : 0;
      }
    }
    ::close(fd);
    // Thrown only after the descriptor is closed. The size test also catches a member that ended
    // early.
    if (!ok || written != m.size) throw PackageError("damaged member in the update package: " + target.string());
  }
  update_log()->debug("Update extracted");
  return destination;
}

// --- Hand-over ---------------------------------------------------------------

std::string bootstrap_name() { return kBootstrapName; }

fs::path move_bootstrap(const fs::path& extracted_path) {
  // The parent of the unpacked tree. The bootstrap moves up beside that tree, which then no longer
  // contains it when it is handed over as the source.
  const fs::path working = fs::absolute(extracted_path).lexically_normal().parent_path();
  const fs::path from = extracted_path / bootstrap_name();
  // symlink_status does not follow links, so a link under this name is refused like a missing
  // file.
  if (!fs::is_regular_file(fs::symlink_status(from))) throw PackageError("the update package has no " + bootstrap_name());
  const fs::path to = working / bootstrap_name();
  fs::rename(from, to);
  return to;
}

void make_executable(const fs::path& path) {
  // Adds the bit and keeps the others. Members without a Unix mode are unpacked as 0644 and could
  // not be started otherwise.
  fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
}

int execute_bootstrap(const fs::path& bootstrap_path, const fs::path& source_path) {
  make_executable(bootstrap_path);
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw UpdateError("cannot find the running executable: " + ec.message());
  // The bootstrap receives, in this order, its own path, this process's id, the unpacked tree, the
  // application's path and the running executable.
  std::vector<std::string> args = {bootstrap_path.string(), std::to_string(::getpid()), source_path.string(),
                                   paths::app_path().string(), executable.string()};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must stay unchanged until posix_spawn
  // returns; the null pointer ends the list.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Only the standard streams reach the bootstrap, not the client's open
  // logs, sockets and window descriptors (it outlives the client).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  const int rc = posix_spawn(&pid, bootstrap_path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno. On success nobody waits here
  // for the child.
  if (rc != 0) throw UpdateError("cannot start the update bootstrap: " + std::string(std::strerror(rc)));
  update_log()->info("Bootstrap executed");
  return pid;
}

// --- Confirmation ------------------------------------------------------------

bool confirm_update(const UpdateInfo& info, const ProgressCallback& progress, const CompleteCallback& complete,
                    const ErrorCallback& error, const std::optional<fs::path>& temp_root) {
  // These two refusals return false without calling the error callback, so no message reaches the
  // player.
  if (!info.requests_session) {
    update_log()->error("Invalid requests session provided to confirm_update");
    return false;
  }
  if (info.update_url.empty()) {
    update_log()->error("No update URL provided to confirm_update");
    return false;
  }
  // Stays empty until the temporary directory exists, so the clean-up below cannot touch anything
  // else.
  fs::path dir;
  std::string message;
  try {
    const fs::path root = temp_root ? *temp_root : fs::temp_directory_path();
    std::string pattern = (root / "duskward-update-XXXXXX").string();
    // mkdtemp makes the directory 0700: only this user reads the package.
    if (::mkdtemp(pattern.data()) == nullptr) throw UpdateError("cannot create a temporary directory");
    // mkdtemp has replaced the X's in place, so pattern now holds the real path.
    dir = pattern;
    const fs::path archive = download_update(info.update_url, dir / "update.zip", *info.requests_session, progress,
                                             info.expected_sha256);
    const fs::path unpacked = extract_update(archive, dir / "update", info.requests_session->limits());
    const fs::path bootstrap = move_bootstrap(unpacked);
    execute_bootstrap(bootstrap, unpacked);
    update_log()->info("Update version {} prepared for installation.", info.version);
    if (complete) complete();
    // The directory is left in place on success, because the bootstrap just started and the tree
    // it was given lie in it.
    return true;
  } catch (const std::exception& e) {
    // Errors of the update steps and of the file system get the "damaged" text; anything else gets
    // the "not installed" text.
    const bool ours = dynamic_cast<const UpdateError*>(&e) != nullptr ||
                      dynamic_cast<const fs::filesystem_error*>(&e) != nullptr;
    update_log()->error("Error during update confirmation: {}", e.what());
    message = tessal::core::i18n::_(ours ? kDamagedText : kNotInstalledText);
  } catch (...) {
    update_log()->error("Error during update confirmation");
    message = tessal::core::i18n::_(kNotInstalledText);
  }
  if (!dir.empty()) {
    std::error_code ignored;
    // The error_code form does not throw, so a failed removal cannot keep the message from being
    // delivered.
    fs::remove_all(dir, ignored);
  }
  // Called after the clean-up and outside the try block, so an exception from it goes to the
  // caller.
  if (error) error(message);
  return false;
}

}  // namespace game_client::update
