#include "game_server/config_schema.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "tessal/utils/wire.hpp"

namespace game_server::config {
namespace {

using tessal::utils::Json;

enum class Kind { boolean, text, whole, number, port, zombie_mode, listen_address };

struct Setting {
  std::string_view name;
  Kind kind;
  bool read = true;  // false: kept for the operator, read by nothing
};

// The settings the server reads, and the three it writes and keeps for the
// operator (address, sleep_time, api_server).
constexpr std::array<Setting, 16> kSettings{{
    {"address", Kind::whole, false},
    {"sleep_time", Kind::number, false},
    {"zombie_mode", Kind::zombie_mode},
    {"performance_debug", Kind::boolean},
    {"bind_address", Kind::listen_address},
    {"server_name", Kind::text},
    {"server_description", Kind::text},
    {"server_address", Kind::text},
    {"port", Kind::port},
    {"debug", Kind::boolean},
    {"beta", Kind::boolean},
    {"api_off", Kind::boolean},
    {"api_url", Kind::text},
    {"api_server", Kind::text, false},
    {"api_token", Kind::text},
    {"api_ca_file", Kind::text},
}};

const Setting* find_setting(std::string_view name) {
  for (const auto& s : kSettings)
    if (s.name == name) return &s;
  return nullptr;
}

const char* expected(Kind kind) {
  switch (kind) {
    case Kind::boolean:
      return "true or false";
    case Kind::text:
      return "a text";
    case Kind::whole:
      return "a whole number";
    case Kind::number:
      return "a number";
    case Kind::port:
      return "a whole number between 1 and 65535";
    case Kind::zombie_mode:
      return "\"easy\", \"normal\" or \"hard\"";
    case Kind::listen_address:
      return "a text (the address to listen on)";
  }
  return "";
}

// What a value is, for the operator: numbers and true/false as they stand;
// a text only by its kind (a misplaced API key must not be printed), except
// where the text itself is the fault.
std::string described(const Json& value, bool show_text) {
  if (value.is_string()) return show_text ? tessal::utils::wire::dump(value) : "a text";
  if (value.is_boolean() || value.is_number()) return tessal::utils::wire::dump(value);
  if (value.is_array()) return "a list";
  if (value.is_object()) return "an object";
  return "null";
}

bool fits(Kind kind, const Json& value) {
  switch (kind) {
    case Kind::boolean:
      return value.is_boolean();
    case Kind::text:
      return value.is_string();
    case Kind::whole:
      return value.is_number_integer();
    case Kind::number:
      return value.is_number();
    case Kind::port:
      return value.is_number_integer() && value.get<std::int64_t>() >= 1 &&
             value.get<std::int64_t>() <= kPortMax;
    case Kind::zombie_mode:
      // An empty mode counts as normal, as match creation reads it.
      return value.is_string() &&
             (value.get_ref<const std::string&>().empty() || is_zombie_mode(value.get<std::string>()));
    case Kind::listen_address:
      // false, like an empty text, means every address.
      return value.is_string() || value == Json(false);
  }
  return false;
}

// Whether a text is shown in a refusal: one an operator meant as an
// address is (a host name, an address with a port), anything else (a key
// pasted in the wrong place) only by its kind.
bool looks_like_an_address(std::string_view text) {
  constexpr std::size_t kLongestShown = 64;
  return text.size() <= kLongestShown && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                  c == ':' || c == '-' || c == '[' || c == ']';
         });
}

// An IPv4 or IPv6 address as the transport binds it (IPv6 bare or in
// brackets), or the empty text (every address).
bool is_ip_literal(std::string text) {
  if (text.empty()) return true;
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
  }
  in_addr v4{};
  in6_addr v6{};
  return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

std::string setting_problem(const std::filesystem::path& file, const Setting& s, const Json& value) {
  return "The setting \"" + std::string(s.name) + "\" in " + file.string() + " must be " + expected(s.kind) +
         "; it holds " + described(value, s.kind == Kind::zombie_mode);
}

}  // namespace

std::string port_problem(const std::filesystem::path& file, const std::string& found) {
  return "The setting \"port\" in " + file.string() + " must be " + expected(Kind::port) + "; " + found;
}

SettingsCheck check_settings(const Json& record, const std::filesystem::path& file) {
  SettingsCheck check;
  for (const auto& [name, value] : record.items()) {
    const Setting* s = find_setting(name);
    if (!s) {
      check.unknown.push_back(name);
      continue;
    }
    if (s->kind == Kind::port && value.is_null()) throw SettingError(port_problem(file, "it is null"));
    if (value.is_null()) continue;  // reads as a setting that is not there
    if (!fits(s->kind, value)) {
      if (!s->read) {
        check.ignored.push_back("The setting \"" + std::string(s->name) + "\" in " + file.string() +
                                " is read by nothing and is ignored; it should be " + expected(s->kind) +
                                " but holds " + described(value, false));
        continue;
      }
      if (s->kind == Kind::port)
        throw SettingError(port_problem(file, "it holds " + described(value, false)));
      throw SettingError(setting_problem(file, *s, value));
    }
    if (s->kind == Kind::listen_address && value.is_string() && !is_ip_literal(value.get<std::string>())) {
      throw SettingError("The setting \"bind_address\" in " + file.string() +
                         " must be an IP address to listen on, such as 0.0.0.0, 127.0.0.1 or ::1, without a "
                         "port; it holds " +
                         described(value, looks_like_an_address(value.get_ref<const std::string&>())));
    }
  }
  if (!record.contains("port")) throw SettingError(port_problem(file, "it is missing"));
  return check;
}

}  // namespace game_server::config
