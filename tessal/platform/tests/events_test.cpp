/*
 * Exercises the event vocabulary from names to whole events. The name tests walk the full member
 * lists and then try near misses, so a change to the tables or to the normalising shows up here.
 * The record tests change one field at a time to prove that equality sees it, and a small
 * queue-backed backend demonstrates the polling contract.
 */
#include "tessal/platform/events.hpp"

#include <gtest/gtest.h>

#include <concepts>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "tessal/platform/backend.hpp"

namespace tessal::platform {
namespace {

// The round trip passes only if every text is already in normalised form and is not itself an
// alias, because key_from_name rewrites its input before searching.
TEST(KeyNames, EveryKeyRoundTripsThroughItsName) {
  ASSERT_EQ(all_keys().size(), 60u);
  std::set<std::string_view> values;
  for (Key key : all_keys()) {
    EXPECT_EQ(key_from_name(to_value(key)), key) << key;
    values.insert(to_value(key));
  }
  // A set drops repeats, so two keys sharing a text would make it smaller than the list.
  EXPECT_EQ(values.size(), all_keys().size()) << "values must be distinct";
}

TEST(KeyNames, DeclarationOrderKeepsTheDigitsOneTwoThreeZero) {
  auto keys = all_keys();
  EXPECT_EQ(keys.front(), Key::UNKNOWN);
  // UNKNOWN to APOSTROPHE take indexes 0 to 13, so the digits begin at 14, and 0 sits at 17
  // between 3 and 4.
  EXPECT_EQ(keys[14], Key::DIGIT_1);
  EXPECT_EQ(keys[17], Key::DIGIT_0);
  EXPECT_EQ(keys[18], Key::DIGIT_4);
  EXPECT_EQ(keys.back(), Key::F10);
}

TEST(KeyNames, LookupNormalisesCaseBlanksAndAliases) {
  struct Case {
    std::optional<std::string_view> name;
    Key want;
  };
  // The misses matter as much as the hits: "enter " turns into "enter_", which is no alias, and
  // "escape_del" is not searched for aliases inside it. "unknown" does find a row, the one for
  // UNKNOWN.
  const Case cases[] = {
      {"Return", Key::RETURN},
      {"return", Key::RETURN},
      {"Enter", Key::RETURN},
      {"ENTER", Key::RETURN},
      {"Esc", Key::ESCAPE},
      {"Escape", Key::ESCAPE},
      {"Del", Key::DELETE},
      {"Delete", Key::DELETE},
      {"Space", Key::SPACE},
      {"1", Key::DIGIT_1},
      {"A", Key::A},
      {"F10", Key::F10},
      {"apostrophe", Key::APOSTROPHE},
      // Keys outside the vocabulary, and spellings that are not names.
      {"F11", Key::UNKNOWN},
      {"Page Up", Key::UNKNOWN},
      {"Page-Up", Key::UNKNOWN},
      {"'", Key::UNKNOWN},
      {"digit_1", Key::UNKNOWN},
      {"", Key::UNKNOWN},
      {std::nullopt, Key::UNKNOWN},
      // A trailing blank becomes an underscore: no trimming.
      {"space ", Key::UNKNOWN},
      {" esc", Key::UNKNOWN},
      // Aliases apply to the whole name only.
      {"escape_del", Key::UNKNOWN},
      {"enter ", Key::UNKNOWN},
      {"unknown", Key::UNKNOWN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_from_name(c.name), c.want) << (c.name ? std::string(*c.name) : "<none>");
  }
}

TEST(GamepadButtonNames, ExactLookupOnly) {
  ASSERT_EQ(all_gamepad_buttons().size(), 16u);
  for (GamepadButton b : all_gamepad_buttons()) EXPECT_EQ(gamepad_button_from_name(to_value(b)), b) << b;
  EXPECT_EQ(gamepad_button_from_name("south"), GamepadButton::SOUTH);
  EXPECT_EQ(gamepad_button_from_name("dpad_up"), GamepadButton::DPAD_UP);
  // "South" and "dpad up" would both resolve under the key rules; buttons get no folding, so they
  // must miss.
  for (std::string_view bad : {"South", "a", "A", "", "dpad up", "south "}) {
    EXPECT_EQ(gamepad_button_from_name(bad), GamepadButton::UNKNOWN) << bad;
  }
  EXPECT_EQ(gamepad_button_from_name(std::nullopt), GamepadButton::UNKNOWN);
}

TEST(EventTypeValues, LookupIsExactAndUnknownTextIsAValueError) {
  ASSERT_EQ(all_event_types().size(), 15u);
  for (EventType t : all_event_types()) EXPECT_EQ(event_type_from_value(to_value(t)), t);
  EXPECT_EQ(to_value(EventType::GAMEPAD_HAT_MOTION), "gamepad_hat_motion");
  EXPECT_THROW(event_type_from_value("QUIT"), std::invalid_argument);
  EXPECT_THROW(event_type_from_value("window_resized"), std::invalid_argument);
  // The find form reports a miss as an empty result, where event_type_from_value throws.
  EXPECT_EQ(find_event_type("Quit"), std::nullopt);
}

// A member is never its text: comparing the two does not even compile.
static_assert(!std::equality_comparable_with<EventType, std::string_view>);
static_assert(!std::equality_comparable_with<Key, std::string>);
static_assert(!std::equality_comparable_with<GamepadButton, const char*>);

TEST(ModifiersFlags, CombineAndTestBitwise) {
  Modifiers m = Modifiers::SHIFT | Modifiers::CTRL;
  EXPECT_EQ(to_int(m), 3u);
  EXPECT_TRUE(has(m, Modifiers::CTRL));
  EXPECT_FALSE(has(m, Modifiers::ALT));
  EXPECT_EQ(m & Modifiers::ALT, Modifiers::NONE);
  // A native mask keeps bits that have no name.
  EXPECT_EQ(to_int(Modifiers{0xF1u}), 0xF1u);
  // 0xF1 is 1111 0001 in binary: the lowest bit is SHIFT, and the upper four match no named flag
  // but must survive.
  EXPECT_TRUE(has(Modifiers{0xF1u}, Modifiers::SHIFT));
}

// Later tests and the printed form rely on these defaults, and absent optionals must stay distinct
// from a stored 0.
TEST(EventRecord, DefaultsForEveryFieldButTheType) {
  Event e(EventType::KEY_DOWN);
  EXPECT_EQ(e.type(), EventType::KEY_DOWN);
  EXPECT_EQ(e.key(), Key::UNKNOWN);
  EXPECT_EQ(e.modifiers(), Modifiers::NONE);
  EXPECT_EQ(e.text(), "");
  EXPECT_EQ(e.composition_start(), 0);
  EXPECT_EQ(e.composition_length(), 0);
  EXPECT_EQ(e.gamepad_id(), std::nullopt);
  EXPECT_EQ(e.button(), GamepadButton::UNKNOWN);
  EXPECT_EQ(e.axis(), std::nullopt);
  EXPECT_EQ(e.value(), std::nullopt);
  EXPECT_EQ(e.hat(), std::nullopt);
  EXPECT_EQ(e.timestamp_ms(), std::nullopt);
  EXPECT_EQ(e.device_name(), "");
  EXPECT_EQ(e.device_guid(), "");
}

// Each variant differs from the base event in one place only, so a field missing from the
// comparison makes exactly its own variant fail.
TEST(EventRecord, EqualityAndHashCoverEveryField) {
  auto make = [] {
    return Event(EventType::GAMEPAD_AXIS_MOTION,
                 {.gamepad_id = 3, .axis = 1, .value = -0.5, .timestamp_ms = 42});
  };
  EXPECT_EQ(make(), make());
  // The two events are built separately, so the hash has to come from the contents and not from an
  // address.
  EXPECT_EQ(std::hash<Event>{}(make()), std::hash<Event>{}(make()));

  const EventFields base = make().fields();
  std::vector<Event> variants;
  // The parameter is auto because every lambda passed in has its own type. The copy of base is
  // fresh each time, so changes do not add up.
  auto with = [&](auto change) {
    EventFields f = base;
    change(f);
    variants.emplace_back(EventType::GAMEPAD_AXIS_MOTION, f);
  };
  // The type is not part of EventFields, so its variant is built directly instead of through the
  // helper.
  variants.emplace_back(EventType::GAMEPAD_BUTTON_DOWN, base);
  with([](EventFields& f) { f.key = Key::A; });
  with([](EventFields& f) { f.modifiers = Modifiers::GUI; });
  with([](EventFields& f) { f.text = "x"; });
  with([](EventFields& f) { f.composition_start = 1; });
  with([](EventFields& f) { f.composition_length = 1; });
  with([](EventFields& f) { f.gamepad_id = 4; });
  // Covers absent against present, next to the line above, which covers two different ids.
  with([](EventFields& f) { f.gamepad_id.reset(); });
  with([](EventFields& f) { f.button = GamepadButton::GUIDE; });
  with([](EventFields& f) { f.axis = 2; });
  with([](EventFields& f) { f.value = 0.5; });
  with([](EventFields& f) { f.hat = std::pair{0, 1}; });
  with([](EventFields& f) { f.timestamp_ms = 43; });
  with([](EventFields& f) { f.device_name = "pad"; });
  with([](EventFields& f) { f.device_guid = "0300"; });

  std::unordered_set<Event> set{make()};
  for (const Event& v : variants) {
    EXPECT_NE(v, make()) << v;
    set.insert(v);
  }
  // 15 variants and the original make 16 entries, so the variants must differ from one another as
  // well. A set settles hash collisions by equality, so this does not demand distinct hashes.
  EXPECT_EQ(set.size(), variants.size() + 1);
  EXPECT_EQ(set.count(make()), 1u);
}

// A backend hands each event out exactly once, oldest first.
class QueueBackend final : public EventBackend {
 public:
  void push(Event e) { pending_.push_back(std::move(e)); }
  // Hands over the stored batch and leaves an empty one behind in a single step, so no event can
  // be returned twice.
  EventBatch poll_events() override { return std::exchange(pending_, {}); }

 private:
  EventBatch pending_;
};

TEST(EventBackendContract, PollConsumesPendingEvents) {
  QueueBackend backend;
  // Polling goes through the base class, as engine code would do it; push exists only on the
  // concrete type.
  EventBackend& source = backend;
  EXPECT_TRUE(source.poll_events().empty());
  backend.push(Event(EventType::KEY_DOWN, {.key = Key::A}));
  backend.push(Event(EventType::TEXT_INPUT, {.text = "a"}));
  EventBatch batch = source.poll_events();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].key(), Key::A);
  EXPECT_EQ(batch[1].text(), "a");
  // The second poll must come back empty, which shows that the first one consumed the events and
  // did not just copy them.
  EXPECT_TRUE(source.poll_events().empty());
}

}  // namespace
}  // namespace tessal::platform
