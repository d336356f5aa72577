// The client of the makers' web API.
//
// With the setting "api_off" true (always so offline) no request is made and
// every call gives its offline answer: false from call(), the English-only
// language list, an empty ranking, not banned. The requests themselves (the
// accounts' web calls, run off the network loop) are added by the accounts
// code; until then an enabled API answers as an unreachable one does.
// Nothing here ever logs the API token.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tessal/utils/pycompat.hpp"

namespace game_server::api {

using tessal::utils::Json;

// The full URL of an endpoint: the setting "api_url" without trailing
// slashes, "/duskward/api" unless it already ends so, then the endpoint
// without leading slashes.
std::string _api_url(const std::string& endpoint);

// false when the API is off; null when a request fails or is not made.
Json call(const std::string& method, const std::string& endpoint, const Json& body = Json());

void post_ping();
// Records with "name", "locale_name" and "code"; the English record when the
// service gives nothing.
Json get_languages();
// A list; empty when the service gives no list.
Json get_ranking();
bool is_banned(const std::string& token, const std::string& uuid);
// false when the API is off (the offline login's marker).
Json get_user(const std::string& user_name);
Json post_user(const std::string& token, const Json& fields);

}  // namespace game_server::api
