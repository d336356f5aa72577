// The focused widget of a match map: a menu or text field that takes every
// event and the frame's update while it holds the focus.
//
// A widget may drop or replace itself from its own callback (a menu item
// that closes its menu, a text field that opens the next one). The map never
// destroys a widget inside that callback: a released or replaced widget is
// parked and destroyed after the frame.
#include "game_client/game_components/maps/base/game_map.hpp"
#include "game_client/vadavoru.hpp"

namespace game_client::game_components::maps {

void GameMap::set_focus(std::shared_ptr<tessal::core::GameObject> widget) {
  if (object_with_focus_) released_widgets_.push_back(std::move(object_with_focus_));
  object_with_focus_ = std::move(widget);
}

// The engine's walk: it stops, and hands the rest of the batch back, when a
// callback has destroyed the map itself.
void GameMap::handle_events(const tessal::core::EventBatch& events) { tessal::maps::Map2D::handle_events(events); }

void GameMap::handle_event(const tessal::platform::Event& event) {
  if (_gameover_transition_pending) return;
  if (object_with_focus_) {
    // Held for the call: the widget's callback may release it.
    const auto widget = object_with_focus_;
    widget->handle_event(event);
  }
  // The client's player record has no event handler: it reads the frame's
  // input snapshot instead (update).
}

void GameMap::_clear_finished_focus() {
  if (object_with_focus_ && !object_with_focus_->running) clear_menu();
}

void GameMap::clear_menu() {
  if (object_with_focus_) released_widgets_.push_back(std::move(object_with_focus_));
  object_with_focus_.reset();
  unstick_keys();
  escape_time = wall_seconds();
}

void GameMap::unstick_keys() {
  if (auto* input = vadavoru::input_manager()) input->clear_keyboard_state();
}

}  // namespace game_client::game_components::maps
