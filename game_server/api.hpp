// The client of the makers' web API: accounts, bans, mutes, chat languages,
// the ranking and the public server list.
//
// Every operation is one synchronous HTTP(S) request (libcurl) that blocks
// its caller; nothing here runs on the network loop: handlers hand their web
// work to the Server's request queue (web_requests.hpp) and get the answer
// back on the loop. Results have fixed meanings: false when the API is off
// or the request failed, null when the resource does not exist, otherwise
// the service's answer.
//
// Safety: no redirect is followed (a 3xx answer is a failure); the URL must
// be https://, or http:// to a loopback address, else no request is made;
// certificates are verified (optionally against the setting "api_ca_file");
// 5 s to connect and 5 s of silence while waiting for the answer end a
// request; answers over 1 MiB are refused. The API key travels only in the
// header X-API-Key and players' tokens only in JSON bodies; every log line
// of this module has both masked.
#pragma once

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessal/utils/pycompat.hpp"

namespace game_server::api {

using tessal::utils::Json;

// The root every endpoint is appended to.
inline constexpr const char* kApiRoot = "/duskward/api";
// Seconds to establish the connection (TLS included).
inline constexpr long kConnectTimeoutSeconds = 5;
// Seconds without a byte of the answer after which a request is given up.
inline constexpr long kAnswerTimeoutSeconds = 5;
// The largest answer accepted: far above any list the service sends, small
// enough that a misbehaving service cannot exhaust the server's memory.
inline constexpr long kMaxAnswerBytes = 1024 * 1024;
// Shown to players when the service's error body gives no usable text.
inline constexpr const char* kGenericServiceError = "The profile service could not process that request.";
inline constexpr const char* kServiceUnavailable = "The profile service is unavailable. Please try again later.";
inline constexpr const char* kProfileNameRequired = "A Duskward player name must be selected first.";

// ---- Request machinery --------------------------------------------------------

// The full URL of an endpoint: the setting "api_url" without trailing
// slashes, "/duskward/api" unless it already ends so, then "/" and the
// endpoint without leading slashes.
std::string _api_url(const std::string& endpoint);

// Why the URL cannot be used (empty when it can): it must be https://, or
// http:// to 127.0.0.0/8 or ::1. The server refuses to start otherwise.
std::string api_url_problem(const std::string& url);

// A new dictionary holding the default headers (Content-Type).
Json get_headers();

// One request: see the header note for the results. `params` (a dictionary)
// become the query string, `json` the body, `headers` are merged over the
// defaults.
Json call(const std::string& method, const std::string& endpoint, const Json& params = Json(),
          const Json& json = Json(), const Json& headers = Json());

// A text for players from an answer body that was not a success.
std::string _response_error(const std::string& body);

// Lets a thread's transfers be abandoned: while `*flag` is true every
// request made on the calling thread fails at once. The Server's workers
// point it at their stop flag so that shutdown never waits on the service.
void set_thread_abort_flag(const std::atomic<bool>* flag);

// Replaces secrets (the API key, and every text of `extra`) by "***".
std::string mask_secrets(std::string text, const std::vector<std::string>& extra = {});

// ---- Endpoints --------------------------------------------------------------

Json get_user(const std::string& user_name);
Json create_user(const Json& fields);
Json post_user(const std::string& token, const Json& fields);
// The account record, a failure dictionary with "_error", or null when the
// API is off, no key is configured, or the answer is no dictionary.
Json resolve_access_token(const std::string& token);
std::pair<bool, std::string> choose_player_name(const std::string& token, const std::string& name);
std::pair<bool, std::string> request_player_name_change(const std::string& token, const std::string& name);
Json search_users(const std::string& user);
Json user_duplicates(const std::string& token);
Json users_muted();
Json get_ranking();

// The ban query: a failed request is told apart from "not banned" so that
// the login can refuse when it cannot know (a 404 is "not banned").
enum class BanState { not_banned, banned, failed };
BanState ban_state(const std::string& token, const std::string& uuid);
// The plain answer: true only for a known ban.
bool is_banned(const std::string& token, const std::string& uuid);

Json users_banned();
Json ban(const Json& player_id);
Json unban(const Json& player_id);
// Records with "name", "locale_name" and "code"; a new English-only list
// when the service gives nothing.
Json get_languages();
Json get_language(const std::string& lang_code);
Json create_language(const Json& fields);
Json remove_language(const std::string& code);
Json post_ping();
Json get_server_list();

}  // namespace game_server::api
