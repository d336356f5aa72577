/*
 * Gives the world objects one place to get time and random numbers. Each call picks the installed
 * service or the default, so a swap takes effect at once, even for existing objects.
 */
#include "game_client/game_components/entities/interactive/match_map.hpp"

#include "game_client/vadavoru.hpp"

namespace game_client::game_components::entities {

namespace {
// Main thread only, like the objects that read them.
tessal_core::Clock* installed_clock = nullptr;
tessal_core::Rng* installed_rng = nullptr;
}  // namespace

tessal_core::Clock& world_clock() { return installed_clock != nullptr ? *installed_clock : vadavoru::clock(); }
tessal_core::Rng& world_rng() { return installed_rng != nullptr ? *installed_rng : tessal_core::default_rng(); }
double world_seconds() { return world_clock().monotonic(); }

// Holds plain pointers, so both services must outlive this object. Nested scopes must end in
// reverse order, as each restores what it found.
ScopedWorldServices::ScopedWorldServices(tessal_core::Clock& clock, tessal_core::Rng& rng)
    : previous_clock_(installed_clock), previous_rng_(installed_rng) {
  installed_clock = &clock;
  installed_rng = &rng;
}

ScopedWorldServices::~ScopedWorldServices() {
  installed_clock = previous_clock_;
  installed_rng = previous_rng_;
}

}  // namespace game_client::game_components::entities
