#include "tessal/ui/menuitems.hpp"

#include <atomic>
#include <stdexcept>

#include "tessal/audio/sound.hpp"
#include "tessal/core/game_controller.hpp"
#include "tessal/core/output.hpp"

namespace tessal::ui {

namespace {

std::atomic<audio::SoundManager*> g_sound_manager{nullptr};
std::atomic<core::FrameScheduler*> g_scheduler{nullptr};

// The option `key` as a T; std::invalid_argument when it holds another kind.
template <class T>
std::optional<T> typed(const MenuOption& option, std::string_view key, std::string_view kind) {
  const OptionValue* value = option.find(key);
  if (value == nullptr) return std::nullopt;
  if (const T* v = std::get_if<T>(value)) return *v;
  throw std::invalid_argument("option '" + std::string(key) + "' must be " + std::string(kind));
}

MenuFunction function_from(const OptionValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return std::monostate{};
  if (const auto* v = std::get_if<bool>(&value)) return *v;
  if (const auto* v = std::get_if<std::int64_t>(&value)) return *v;
  if (const auto* v = std::get_if<std::string>(&value)) return *v;
  if (const auto* v = std::get_if<MenuAction>(&value)) return *v;
  throw std::invalid_argument("option 'function' must be absent, a flag, an integer, a text or a callable");
}

}  // namespace

bool truthy(const MenuFunction& value) {
  if (const auto* v = std::get_if<bool>(&value)) return *v;
  if (const auto* v = std::get_if<std::int64_t>(&value)) return *v != 0;
  if (const auto* v = std::get_if<std::string>(&value)) return !v->empty();
  if (const auto* v = std::get_if<MenuAction>(&value)) return static_cast<bool>(*v);
  return false;
}

bool is_callable(const MenuFunction& value) {
  const auto* v = std::get_if<MenuAction>(&value);
  return v != nullptr && static_cast<bool>(*v);
}

utils::KwValue to_kw_value(const MenuFunction& value) {
  if (const auto* v = std::get_if<bool>(&value)) return utils::Json(*v);
  if (const auto* v = std::get_if<std::int64_t>(&value)) return utils::Json(*v);
  if (const auto* v = std::get_if<std::string>(&value)) return utils::Json(*v);
  return utils::Json(nullptr);
}

MenuOption::MenuOption(std::initializer_list<Entry> entries) {
  for (const auto& [key, value] : entries) set(key, value);
}

MenuOption& MenuOption::set(std::string key, OptionValue value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return *this;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
  return *this;
}

const OptionValue* MenuOption::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

MenuItemOptions MenuItemOptions::from_option(const MenuOption& option) {
  MenuItemOptions out;
  for (const auto& [key, value] : option.entries()) {
    if (key == "text") {
      out.text = typed<std::string>(option, key, "a text").value_or("");
    } else if (key == "function") {
      out.function = function_from(value);
    } else if (key == "move_sound") {
      out.move_sound = typed<std::string>(option, key, "a text");
    } else if (key == "select_sound") {
      out.select_sound = typed<std::string>(option, key, "a text");
    } else if (key == "sound_group") {
      out.sound_group = typed<std::string>(option, key, "a text");
    } else if (key == "callback") {
      if (!std::holds_alternative<std::monostate>(value)) {
        out.callback = *typed<MenuCallback>(option, key, "a callable taking the item's function");
      }
    } else if (key == "event") {
      if (!std::holds_alternative<std::monostate>(value))
        out.event = typed<std::string>(option, key, "a text");
    } else if (key == "event_data") {
      if (!std::holds_alternative<std::monostate>(value)) {
        out.event_data = *typed<EventData>(option, key, "keyword arguments");
      }
    } else {
      out.attributes.set(key, value);
    }
  }
  return out;
}

void set_menu_sound_manager(audio::SoundManager* manager) { g_sound_manager.store(manager); }

audio::SoundManager& menu_sound_manager() {
  audio::SoundManager* manager = g_sound_manager.load();
  return manager != nullptr ? *manager : audio::get_sound_manager();
}

void set_scheduler(core::FrameScheduler* scheduler) { g_scheduler.store(scheduler); }

core::FrameScheduler* scheduler() {
  core::FrameScheduler* installed = g_scheduler.load();
  return installed != nullptr ? installed : core::living_frame_scheduler();
}

MenuItem::MenuItem(MenuItemOptions options)
    : text(std::move(options.text)),
      function(std::move(options.function)),
      sound_group(options.sound_group.value_or("ui")),
      move_sound(options.move_sound.value_or("menumove")),
      select_sound(options.select_sound.value_or("menuselect")),
      callback(std::move(options.callback)),
      event(std::move(options.event)),
      event_data(std::move(options.event_data)),
      attributes(std::move(options.attributes)) {}

MenuItem::MenuItem(std::string text_, MenuFunction function_, MenuItemOptions options)
    : MenuItem([&] {
        options.text = std::move(text_);
        options.function = std::move(function_);
        return std::move(options);
      }()) {}

MenuItem::~MenuItem() {
  // A selection still waiting must not run on a destroyed item.
  if (pending_task_ && pending_scheduler_ != nullptr) pending_scheduler_->cancel(*pending_task_);
}

void MenuItem::play_sound(const std::string& sound_name, const audio::PlayOptions& options) {
  try {
    // The sound manager has no notion of sound groups beyond channel groups:
    // `sound_group` travels with the item for holders that read it.
    sound = menu_sound_manager().play(sound_name, options);
  } catch (const std::runtime_error&) {
    // A sound that cannot start never keeps the item from speaking or acting.
  }
}

void MenuItem::speak() {
  core::output::speak(text, 1);
  play_sound(move_sound);
}

void MenuItem::select(MenuAnswer answer) {
  play_sound(select_sound);
  core::FrameScheduler* pause = scheduler();
  if (pause == nullptr) {
    // The action may drop the item from its menu (a holder that rebuilds
    // its items, or drops the whole menu): a shared item stays alive until
    // its selection is over.
    const std::shared_ptr<MenuItem> keep = weak_from_this().lock();
    finish_select(answer);
    return;
  }
  pending_scheduler_ = pause;
  pending_task_ = pause->call_later(
      kSelectPause, [this, self = weak_from_this(), alive = std::weak_ptr<const char>(alive_),
                     answer = std::move(answer)] {
        const std::shared_ptr<MenuItem> keep = self.lock();
        if (alive.expired()) return;
        pending_task_.reset();
        pending_scheduler_ = nullptr;
        finish_select(answer);
      });
}

void MenuItem::finish_select(const MenuAnswer& answer) {
  if (callback) {
    // A copy: the callback may replace this item's own callback.
    const MenuCallback action = callback;
    action(function);
  } else if (event && !event->empty()) {
    const std::string topic = *event;
    const EventData data = event_data;
    utils::publish(topic, data);
  }
  if (answer) answer(function);
}

void MenuItem::input_processor(platform::Key k, const MenuFunction& escape_func, MenuAnswer answer) {
  if (k == platform::Key::ESCAPE && !std::holds_alternative<std::monostate>(escape_func)) {
    answer(escape_func);
    return;
  }
  if (k == platform::Key::RETURN) {
    select(std::move(answer));
    return;
  }
  answer(true);
}

void SliderMenuItem::handle_slider_adjustment(const std::string& direction) {
  utils::publish("slider",
                 utils::Kwargs{{"side", utils::Json(direction)}, {"function", to_kw_value(function)}});
}

void SliderMenuItem::input_processor(platform::Key k, const MenuFunction& escape_func, MenuAnswer answer) {
  if (k == platform::Key::LEFT) {
    handle_slider_adjustment("left");
    answer(true);
    return;
  }
  if (k == platform::Key::RIGHT) {
    handle_slider_adjustment("right");
    answer(true);
    return;
  }
  MenuItem::input_processor(k, escape_func, std::move(answer));
}

void TextItem::input_processor(platform::Key k, const MenuFunction& escape_func, MenuAnswer answer) {
  if (k == platform::Key::ESCAPE && !std::holds_alternative<std::monostate>(escape_func)) {
    audio::PlayOptions options;
    options.channel_group = "ui";
    play_sound("menuselect", options);
    answer(escape_func);
    return;
  }
  answer(true);
}

std::shared_ptr<MenuItem> make_menu_item(std::string_view type, MenuItemOptions options) {
  if (type == "MenuItem" || type == "menuItem") return std::make_shared<MenuItem>(std::move(options));
  if (type == "SliderMenuItem") return std::make_shared<SliderMenuItem>(std::move(options));
  if (type == "TextItem") return std::make_shared<TextItem>(std::move(options));
  throw std::invalid_argument("no menu item class is named '" + std::string(type) + "'");
}

}  // namespace tessal::ui
