// Chat and message history, the message and sound categories, the volume
// keys, the chat and private-message inputs, and chat commands.
//
// The history keeps four categories; each keeps its last kCategoryCapacity
// lines (the oldest dropped, the reading position kept on the same line), so
// a long match does not grow it without end. Volumes move in whole percent
// (5 points a step, held within 10 to 100), so repeated steps never drift and
// a volume between two steps lands on a bound rather than below it.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "game_client/game_components/maps/play/match_play.hpp"
#include "game_client/game_components/maps/play/play_support.hpp"
#include "tessal/ui/inputbox.hpp"

namespace game_client::game_components::maps::play {

using namespace support;
using tessal::core::i18n::_;

namespace {

// Keeps the lines a player can read back and turns typed text into server actions. Incoming lines
// go to one of four histories, 0 for chat, 1 for the map, 2 for messages and 3 for announcements,
// and are spoken at once; the reading methods share current_category and the category's own index.
// The send methods check for offline play, put an input in focus and return; the matching handler
// runs later, on submission, and sends the action. A private message is entered in the history
// when sent_private_message arrives, and that also sets the name used by replies.
void append(ChatCategory& category, const std::string& msg) {
  category.messages.push_back(msg);
  if (category.messages.size() > kCategoryCapacity) {
    category.messages.pop_front();
    if (category.index > 0) --category.index;
  }
}

// "not the number 0": a text "0", or any other value, counts as set.
bool is_set(const Json& flag) { return !(flag.is_number() && flag.get<double>() == 0.0); }

}  // namespace

// The kind is tested before the announce flag, so a line of kind "announce" goes to history 3 even
// when the flag is set, and is stored once. A line of some other kind without the flag is kept in
// no history but is still spoken.
void MatchPlay::chat(const std::string& msg, bool sound, const Json& general_announce, const std::string& kind) {
  const bool announce = is_set(general_announce);
  if (kind == "announce") {
    append(chat_categories[3], msg);
  } else if (kind == "chat" || announce) {
    append(chat_categories[0], msg);
  }
  // This depends on the flag alone, not on the sound argument: an announcement with sound false
  // still plays its cue, and one with sound true plays this cue and a chat cue.
  if (announce) announce_ = host_.sounds().play("server_announce", 1.0, std::string("ui"));
  if (sound) {
    if (msg.find("via secret") != std::string::npos) {
      secret_ = host_.sounds().play("secret", 1.0, std::string("ui"));
    } else {
      chat_ = host_.sounds().play("chat", 1.0, std::string("ui"));
    }
  }
  speak(msg);
}

void MatchPlay::map_chat(const std::string& msg) {
  append(chat_categories[1], msg);
  map_chat_ = host_.sounds().play("mapchat", 1.0, std::string("ui"));
  speak(msg);
}

void MatchPlay::message(const std::string& msg, bool sound) {
  append(chat_categories[2], msg);
  if (sound) message_ = host_.sounds().play("message", 1.0, std::string("ui"));
  speak(msg);
}

namespace {

// Moves a category's index and speaks the line there ("No messages" when empty).
template <class Move>
void read_item(ChatCategory& category, Move move) {
  // The empty check comes before the move because read_last_item computes size() - 1, which would
  // wrap round to a huge index on an empty history. With at least one line, each move leaves the
  // index below size(), so the lookup after it is in range.
  if (category.messages.empty()) {
    speak(_("No messages"));
    return;
  }
  move(category);
  speak(category.messages[category.index]);
}

}  // namespace

void MatchPlay::read_next_item() {
  read_item(chat_categories[current_category], [](ChatCategory& c) {
    // Written as index + 1 < size so that the last line is a stop: with 3 lines the index goes 0,
    // 1, 2 and then stays at 2, and the last line is spoken again.
    if (c.index + 1 < c.messages.size()) ++c.index;
  });
}

void MatchPlay::read_previous_item() {
  read_item(chat_categories[current_category], [](ChatCategory& c) {
    if (c.index > 0) --c.index;
  });
}

void MatchPlay::read_first_item() {
  read_item(chat_categories[current_category], [](ChatCategory& c) { c.index = 0; });
}

void MatchPlay::read_last_item() {
  read_item(chat_categories[current_category], [](ChatCategory& c) { c.index = c.messages.size() - 1; });
}

// Copies the line at the reading position, the one the reading methods last left the index on,
// which need not be the newest. The index does not move.
void MatchPlay::copy_message() {
  auto& category = chat_categories[current_category];
  if (category.messages.empty()) {
    speak(_("No messages"));
    return;
  }
  tessal::core::output::copy(category.messages[category.index]);
  speak(_("Current message copied"));
}

void MatchPlay::move_previous_category() {
  // The ends do not wrap round. At the first category the label is simply spoken again, which
  // tells the player that there is nothing further that way.
  if (current_category > 0) --current_category;
  speak(chat_categories[current_category].label);
}

void MatchPlay::move_next_category() {
  if (current_category + 1 < chat_categories.size()) ++current_category;
  speak(chat_categories[current_category].label);
}

void MatchPlay::move_previous_sound_category() {
  if (sound_category > 0) --sound_category;
  speak(sound_categories[sound_category].label);
}

// Selects which entry of sound_categories the two volume methods act on, through its group name.
// It is separate from current_category, so browsing messages does not change the volume target.
void MatchPlay::move_next_sound_category() {
  if (sound_category + 1 < sound_categories.size()) ++sound_category;
  speak(sound_categories[sound_category].label);
}

namespace {

void step_volume(PlayHost& host, const std::string& group_name, int step) {
  auto& group = host.sounds().get_sound_group(group_name);
  const double current = group.volume();
  // Rounding, not truncating, keeps the percent exact: 0.29 * 100.0 is slightly under 29 in binary
  // and a plain cast would give 28. A volume that is not finite has no usable integer value, so it
  // counts as the maximum, and a step down from it gives 95.
  const int percent = std::isfinite(current) ? static_cast<int>(std::lround(current * 100.0)) : kVolumeMaxPercent;
  const int next = std::clamp(percent + step, kVolumeMinPercent, kVolumeMaxPercent);
  const double volume = next / 100.0;
  group.set_volume(volume);
  // The group gets the value first, then the settings get the same one, so what is heard, what is
  // stored and the percent spoken agree.
  host.store_volume(group_name, volume);
  speak(std::to_string(next) + "%");
}

}  // namespace

void MatchPlay::decrease_sound_volume() {
  step_volume(host_, sound_categories[sound_category].group, -kVolumeStepPercent);
}

void MatchPlay::increase_sound_volume() {
  step_volume(host_, sound_categories[sound_category].group, kVolumeStepPercent);
}

// True means the player has already been told, so callers return without a word of their own. It
// is asked when an input is opened, not when the text is submitted.
bool MatchPlay::_offline_social_features_disabled() {
  if (!host_.is_offline()) return false;
  speak(_("Chat is unavailable while playing offline."));
  return true;
}

// Splits on any run of blanks, so "/weapon  m16 Ana" sends command "weapon" with values "m16" and
// "Ana". The first character of the first word is dropped whatever it is: callers must pass the
// line with its slash. A blank line sends an empty command and no values.
void MatchPlay::send_command(const std::string& line) {
  std::istringstream words(line);
  std::vector<std::string> pieces;
  for (std::string word; words >> word;) pieces.push_back(word);
  // "/ a b" gives an empty command with every word a value, as the first piece is "/" alone.
  std::string command = pieces.empty() ? std::string() : pieces[0].substr(1);
  std::vector<std::string> values;
  if (pieces.size() > 1) values.assign(pieces.begin() + 1, pieces.end());
  send(Json{{"action", "command"}, {"command", command}, {"values", values}});
}

namespace {

std::shared_ptr<tessal::ui::TextInput> text_input(const std::string& prompt, std::function<void(const std::string&)> cb) {
  tessal::ui::TextInputOptions options;
  options.message = prompt;
  options.callback = std::move(cb);
  return std::make_shared<tessal::ui::TextInput>(std::move(options));
}

}  // namespace

void MatchPlay::send_message() {
  if (_offline_social_features_disabled()) return;
  // The input can outlive this play, so the callback holds a lifeline and tests it before touching
  // this.
  host_.set_focus(text_input(_("Write your message here"), [life = lifeline(), this](const std::string& msg) {
    if (!life.expired()) _on_message(msg);
  }));
}

void MatchPlay::send_map_message() {
  if (_offline_social_features_disabled()) return;
  host_.set_focus(text_input(_("Private chat"), [life = lifeline(), this](const std::string& msg) {
    if (!life.expired()) _on_map_message(msg);
  }));
}

// The input is closed first, so submitting an empty text just closes it. The empty check must also
// precede msg[0]. A slash counts only as the very first character; with a blank before it the text
// goes out as ordinary chat.
void MatchPlay::_on_message(const std::string& msg) {
  host_.clear_menu();
  if (msg.empty()) return;
  if (msg[0] == '/') {
    send_command(msg);
    return;
  }
  send(Json{{"action", "com.message"}, {"message", msg}, {"channel", chat_channel}});
}

void MatchPlay::_on_map_message(const std::string& msg) {
  host_.clear_menu();
  if (msg.empty()) return;
  if (msg[0] == '/') {
    send_command(msg);
    return;
  }
  // The fixed channel is the one difference from _on_message, which uses the current chat_channel.
  send(Json{{"action", "com.message"}, {"message", msg}, {"channel", "only_map"}});
}

void MatchPlay::send_private_message() {
  if (_offline_social_features_disabled()) return;
  tessal::ui::MultiFieldInputOptions options;
  // The ids "user" and "message" are the keys _on_private_message looks up; change them in both
  // places, or each submission is dropped there as incomplete.
  options.fields = {{"user", _("To")}, {"message", _("Message")}};
  options.message = _("New message");
  options.callback = [life = lifeline(), this](const tessal::ui::FormValues& values) {
    if (life.expired()) return;
    std::map<std::string, std::string> fields;
    for (const auto& [id, text] : values) fields[id] = text;
    _on_private_message(fields);
  };
  host_.set_focus(std::make_shared<tessal::ui::MultiFieldInput>(std::move(options)));
}

void MatchPlay::reply_last_message() {
  if (_offline_social_features_disabled()) return;
  if (last_pm.empty()) {
    speak(_("You had not sent messages."));
    return;
  }
  host_.set_focus(text_input(fill(_("Reply to {0}"), {last_pm}), [life = lifeline(), this](const std::string& msg) {
    if (!life.expired()) _on_reply_message(msg);
  }));
}

void MatchPlay::_on_private_message(const std::map<std::string, std::string>& fields) {
  host_.clear_menu();
  const auto user = fields.find("user");
  const auto text = fields.find("message");
  // A missing field and an empty one are treated alike: nothing is sent, no sound is played, and
  // the form is already closed.
  if (user == fields.end() || user->second.empty() || text == fields.end() || text->second.empty()) return;
  auto player = host_.player();
  send(Json{{"action", "com.private_message"},
            {"who", user->second},
            {"message", text->second},
            {"sender", player ? player->name : std::string()}});
  common_message_ = host_.sounds().play("message", 1.0, std::string("ui"));
}

void MatchPlay::_on_reply_message(const std::string& msg) {
  host_.clear_menu();
  if (msg.empty()) return;
  auto player = host_.player();
  send(Json{{"action", "com.private_message"},
            {"who", last_pm},
            {"message", msg},
            {"sender", player ? player->name : std::string()}});
  common_message_ = host_.sounds().play("message", 1.0, std::string("ui"));
}

void MatchPlay::sent_private_message(const Json& data) {
  const auto recipient = text_of(data, "recipient");
  const auto text = text_of(data, "message");
  if (!recipient || !text) {
    warn_malformed("sent_private_message", data);
    return;
  }
  // Passes false for the sound because both private-message handlers have already played "message"
  // on sending; true would play it a second time.
  message(fill(_("You pm to {0}: {1}"), {*recipient, *text}), false);
  // Set only after the check above, so a malformed notice leaves the previous recipient in place
  // for reply_last_message.
  last_pm = *recipient;
}

void MatchPlay::_on_close_dialog() { host_.clear_menu(); }

void MatchPlay::_on_copy_player(const std::string& player) {
  host_.clear_menu();
  speak(_("Copied to clipboard"));
  tessal::core::output::copy(player);
}

}  // namespace game_client::game_components::maps::play
