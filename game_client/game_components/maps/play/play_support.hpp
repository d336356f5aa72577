// Small helpers shared by the play handlers' files (not part of the map's interface).
#pragma once

#include <spdlog/spdlog.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/maps/base.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_client::game_components::maps::play::support {

using tessal::utils::Json;

// The map's logger, "game_components.maps.base".
const std::shared_ptr<spdlog::logger>& log();

// Fills "{0}", "{1}", ... of a (translated) text with the values in order.
std::string fill(std::string text, std::initializer_list<std::string> values);

// Speech: interrupt = 1 cuts off what is being said.
void speak(const std::string& text, int interrupt = 0);

// A key of a message as a text / an integer / a finite number; nothing when
// missing or of another kind (numbers given as whole floats count as integers).
std::optional<std::string> text_of(const Json& data, const char* key);
std::optional<std::int64_t> int_of(const Json& data, const char* key);
std::optional<double> number_of(const Json& data, const char* key);
// [x, y, z] of three finite numbers.
std::optional<tessal::maps::Position> position_of(const Json& data, const char* key);

// Ground-plane distance (x and z).
double ground_distance(const tessal::maps::Position& a, const tessal::maps::Position& b);
// Whole number truncated toward zero (saturating).
int trunc_int(double value);
// The bearing as its shortest text ("12.0", "7.25").
std::string coordinate_text(double value);

}  // namespace game_client::game_components::maps::play::support
