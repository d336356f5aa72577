/*
 * Drives TextInput with typed text, keys, composition and accessibility actions, then compares its
 * public state with the speech log and the records kept by the shared service object. Batches pass
 * through send or handle_events, so the expectations after a call see the state the whole batch
 * left. The speech log grows until clear_spoken, which is why a later check may list earlier
 * phrases too. Several tests write position, selection_anchor or reading_mode directly to reach a
 * state without the speech that keys would add. Positions and selection bounds count characters,
 * not bytes.
 */
#include <gtest/gtest.h>

#include "tessal/core/accessibility.hpp"
#include "tessal/ui/inputbox.hpp"
#include "tessal/ui/tests/support/ui_fixtures.hpp"

namespace tessal::ui {
namespace {

using core::AccessibilityAction;
using core::SelectionRequest;
using platform::Key;
using platform::Modifiers;
using testing::key;
using testing::spoken_texts;
using testing::typed;
using Texts = std::vector<std::string>;

class TextInputTest : public testing::WidgetTest {
 protected:
  // Puts the fixture's service over whatever service the options carry, so a test that needs
  // another one must construct TextInput itself. The log is cleared after construction: the
  // opening message never shows up in a test's expectations, and opening a second field also
  // discards what the first one said.
  std::unique_ptr<TextInput> field(TextInputOptions options = {}) {
    options.text_input_service = service;
    auto f = std::make_unique<TextInput>(std::move(options));
    testing::clear_spoken();
    return f;
  }
  void send(TextInput& f, const platform::EventBatch& events) { f.handle_events(events); }
};

TEST_F(TextInputTest, OpeningStartsTextInputAndSpeaksTheMessageWithoutInterrupting) {
  TextInput f({.message = "Your name", .text_input_service = service});
  EXPECT_EQ(service->starts, 1);
  EXPECT_EQ(testing::spoken(), (std::vector<testing::Spoken>{{"Your name", false}}));
  EXPECT_EQ(f.reading_mode, ReadingMode::CHARACTERS);
  // The numeric values are pinned as well as the names, so a reordering that shifts them fails
  // here.
  EXPECT_EQ(static_cast<int>(ReadingMode::CHARACTERS), 1);
  EXPECT_EQ(static_cast<int>(ReadingMode::WORDS), 2);

  testing::clear_spoken();
  // With no message the log stays empty; an empty phrase would count as an entry.
  TextInput silent({.text_input_service = service});
  EXPECT_TRUE(spoken_texts().empty());
}

TEST_F(TextInputTest, TypingEchoesAndEditsByCharacterNotByte) {
  auto f = field();
  // The four characters take 1 + 2 + 3 + 4 = 10 bytes, so a caret of 4 shows that characters are
  // counted. Two characters arriving in one event are echoed as one phrase.
  send(*f, {typed("h"), typed("é"), typed("€😀")});
  EXPECT_EQ(f->text, "hé€😀");
  EXPECT_EQ(f->position, 4);
  EXPECT_EQ(spoken_texts(), (Texts{"h", "é", "€😀"}));

  testing::clear_spoken();
  // Moving speaks the character the caret lands on: 4 to 3 gives the emoji, 3 to 2 gives the euro
  // sign. Backspace then removes and speaks the character before the caret, index 1, leaving the
  // caret at 1.
  send(*f, {key(Key::LEFT), key(Key::LEFT), key(Key::BACKSPACE)});
  EXPECT_EQ(f->text, "h€😀");
  EXPECT_EQ(f->position, 1);
  EXPECT_EQ(spoken_texts(), (Texts{"😀", "€", "é"}));

  testing::clear_spoken();
  // Delete takes the character at the caret and leaves the caret at 1, so the next insertion lands
  // between "h" and the emoji.
  send(*f, {key(Key::DELETE), typed("ü")});
  EXPECT_EQ(f->text, "hü😀");
  EXPECT_EQ(spoken_texts(), (Texts{"€", "ü"}));
}

TEST_F(TextInputTest, CompositionNeverChangesTheText) {
  auto f = field({.initial_text = "ab"});
  // Text still being composed is kept apart in composition and is not echoed. The committed text
  // that follows goes in at the caret, which starts at the end of the initial text: 2 + 2 = 4.
  send(*f, {testing::editing("かな")});
  EXPECT_EQ(f->composition, "かな");
  EXPECT_EQ(f->text, "ab");
  EXPECT_TRUE(spoken_texts().empty());
  send(*f, {typed("仮名")});
  EXPECT_EQ(f->text, "ab仮名");
  EXPECT_EQ(f->position, 4);
}

TEST_F(TextInputTest, BoundaryMessages) {
  struct Case {
    std::string initial;
    std::int64_t caret;
    Key k;
    std::string said;
  };
  // The wording depends on the key as well as the caret. Backspace tells an empty field from the
  // start of a filled one, while End on an empty field reports the beginning. Left at 0 in "ab"
  // reads the character there instead of a boundary message, and Up and Down read the whole text
  // wherever the caret is.
  const std::vector<Case> cases = {
      {"", 0, Key::BACKSPACE, "No text entered"},
      {"", 0, Key::DELETE, "At end of text"},
      {"ab", 0, Key::BACKSPACE, "At beginning of text"},
      {"ab", 2, Key::DELETE, "At end of text"},
      {"", 0, Key::HOME, "At beginning of text"},
      {"", 0, Key::END, "At beginning of text"},
      {"", 0, Key::LEFT, "At beginning of text"},
      {"", 0, Key::RIGHT, "At beginning of text"},
      {"ab", 0, Key::LEFT, "a"},
      {"ab", 2, Key::RIGHT, "At end of text"},
      {"ab", 2, Key::END, "At end of text"},
      {"ab", 2, Key::HOME, "a"},
      {"", 0, Key::UP, "Empty"},
      {"ab", 1, Key::DOWN, "ab"},
  };
  for (const Case& c : cases) {
    // A new field for each row keeps the caret and the log of one case out of the next.
    auto f = field({.initial_text = c.initial});
    f->position = c.caret;
    send(*f, {key(c.k)});
    EXPECT_EQ(spoken_texts(), Texts{c.said}) << "'" << c.initial << "' caret " << c.caret << " key " << c.k;
    EXPECT_EQ(f->text, c.initial);
  }
}

TEST_F(TextInputTest, ShiftExtendsTheSelectionFromAFixedAnchor) {
  auto f = field({.initial_text = "abc"});
  f->position = 2;
  // The first shifted move fixes the anchor at the old caret, 2; the second moves only the caret.
  send(*f, {key(Key::LEFT, Modifiers::SHIFT)});
  EXPECT_EQ(f->selection_anchor, 2);
  EXPECT_EQ(f->position, 1);
  send(*f, {key(Key::LEFT, Modifiers::SHIFT)});
  EXPECT_EQ(f->selection_anchor, 2);
  EXPECT_EQ(f->position, 0);
  // The bounds come back in ascending order although the anchor, 2, lies after the caret, 0.
  EXPECT_EQ(f->selection_bounds(), std::make_pair(std::int64_t{0}, std::int64_t{2}));
  // An unshifted move drops the selection and steps from the caret, 0 to 1, not from the far end
  // of the selection. The next Shift+End therefore anchors at 1.
  send(*f, {key(Key::RIGHT)});
  EXPECT_FALSE(f->selection_anchor.has_value());
  EXPECT_EQ(f->position, 1);
  send(*f, {key(Key::END, Modifiers::SHIFT)});
  EXPECT_EQ(f->selection_bounds(), std::make_pair(std::int64_t{1}, std::int64_t{3}));
}

TEST_F(TextInputTest, TypingOverASelectionReplacesItSilently) {
  auto f = field({.initial_text = "hello world"});
  // The caret starts at the end, so Home has to come first for Shift+End to cover all 11
  // characters.
  send(*f, {key(Key::HOME), key(Key::END, Modifiers::SHIFT)});
  testing::clear_spoken();
  send(*f, {typed("x")});
  EXPECT_EQ(f->text, "x");
  EXPECT_EQ(spoken_texts(), Texts{"x"});

  // The log is not cleared before this step, so the earlier "x" still leads the list. Backspace on
  // a selection announces the deletion as a whole and does not name the character removed.
  send(*f, {key(Key::A, Modifiers::CTRL), key(Key::BACKSPACE)});
  EXPECT_EQ(f->text, "");
  EXPECT_EQ(spoken_texts(), (Texts{"x", "All text selected", "Selected text deleted"}));
}

TEST_F(TextInputTest, EmptyCommittedTextOnlyRemovesTheSelection) {
  auto f = field({.initial_text = "abc"});
  // With the caret at 3 this selects "bc", characters 1 to 3. Removing them puts the caret at the
  // start of the old selection, 1.
  f->selection_anchor = 1;
  send(*f, {typed("")});
  EXPECT_EQ(f->text, "a");
  EXPECT_EQ(f->position, 1);
  EXPECT_TRUE(spoken_texts().empty());
}

TEST_F(TextInputTest, SelectAllOnAnEmptyTextIsNoSelection) {
  auto f = field();
  // Ctrl+A is announced even with nothing to select, but no character lies between the ends, so
  // the copy is refused before the service is asked to store anything.
  send(*f, {key(Key::A, Modifiers::CTRL), key(Key::C, Modifiers::CTRL)});
  EXPECT_EQ(spoken_texts(), (Texts{"All text selected", "No text selected"}));
  EXPECT_EQ(service->sets, 0);
}

TEST_F(TextInputTest, ClipboardRoundTrip) {
  auto f = field({.initial_text = "héllo wörld"});
  // Select "wörld" (characters 6..11) and copy it.
  f->position = 6;
  // In bytes the "w" would be at 7, because "é" takes two; the caret of 6 is right only when
  // counting characters.
  send(*f, {key(Key::END, Modifiers::SHIFT)});
  testing::clear_spoken();
  // Copying must leave both text and selection alone, since the cut below works on the same
  // selection.
  send(*f, {key(Key::C, Modifiers::CTRL)});
  EXPECT_EQ(service->clipboard, "wörld");
  EXPECT_EQ(f->text, "héllo wörld");
  EXPECT_EQ(f->selection_bounds(), std::make_pair(std::int64_t{6}, std::int64_t{11}));

  // A cut copies and then deletes, so it speaks two phrases, and the caret falls back to the
  // selection's start.
  send(*f, {key(Key::X, Modifiers::CTRL)});
  EXPECT_EQ(f->text, "héllo ");
  EXPECT_EQ(f->position, 6);

  // Pasting at 0 moves the caret past the five inserted characters. Only the confirmation is
  // spoken, not the pasted text; the "h" in the log comes from Home.
  send(*f, {key(Key::HOME), key(Key::V, Modifiers::CTRL)});
  EXPECT_EQ(f->text, "wörldhéllo ");
  EXPECT_EQ(f->position, 5);
  EXPECT_EQ(spoken_texts(), (Texts{"Copied to clipboard", "Copied to clipboard", "Selected text deleted", "h",
                                   "Pasted from clipboard"}));

  // V without Ctrl is not a paste (printable keys come as text events).
  testing::clear_spoken();
  send(*f, {key(Key::V)});
  EXPECT_EQ(f->text, "wörldhéllo ");
  EXPECT_TRUE(spoken_texts().empty());
}

TEST_F(TextInputTest, ClipboardFailuresAreSpokenAndTheFieldStaysUsable) {
  auto f = field({.initial_text = "abc"});
  send(*f, {key(Key::A, Modifiers::CTRL)});
  testing::clear_spoken();
  service->fail_set = true;
  send(*f, {key(Key::X, Modifiers::CTRL)});
  // The cut still deletes after a failed copy.
  EXPECT_EQ(spoken_texts(), (Texts{"Failed to copy: clipboard locked", "Selected text deleted"}));
  EXPECT_EQ(f->text, "");

  testing::clear_spoken();
  service->fail_get = true;
  send(*f, {key(Key::V, Modifiers::CTRL)});
  EXPECT_EQ(spoken_texts(), Texts{"Failed to paste: clipboard locked"});

  testing::clear_spoken();
  service->fail_get = false;
  // A clipboard holding no value and one holding an empty string both paste nothing, without a
  // confirmation or an error.
  service->clipboard.reset();
  send(*f, {key(Key::V, Modifiers::CTRL)});
  service->clipboard = "";
  send(*f, {key(Key::V, Modifiers::CTRL)});
  EXPECT_TRUE(spoken_texts().empty());
}

TEST_F(TextInputTest, HeadlessServiceCannotCopy) {
  // Built directly because field() would replace the headless service with the fixture's.
  TextInput f(
      {.initial_text = "abc", .text_input_service = std::make_shared<platform::NullTextInputService>()});
  testing::clear_spoken();
  // Three shortcuts but two phrases: the paste finds nothing to insert and stays silent.
  f.handle_events({key(Key::A, Modifiers::CTRL), key(Key::C, Modifiers::CTRL), key(Key::V, Modifiers::CTRL)});
  EXPECT_EQ(spoken_texts(), (Texts{"All text selected", "Failed to copy: Clipboard support is unavailable"}));
  EXPECT_EQ(f.text, "abc");
  // Its start reported false, so nothing ever stops it.
  f.handle_event(key(Key::RETURN));
  EXPECT_FALSE(f.running);
}

TEST_F(TextInputTest, MaxLengthCutsInsertionsAndPastes) {
  auto f = field({.initial_text = "abcde", .max_length = 5});
  // The field is already full, so the character is dropped and, as nothing went in, not echoed.
  send(*f, {typed("f")});
  EXPECT_EQ(f->text, "abcde");
  EXPECT_TRUE(spoken_texts().empty());

  service->clipboard = "xyz";
  // Unlike typing, a paste is confirmed even when the limit leaves no room for any of it.
  send(*f, {key(Key::V, Modifiers::CTRL)});
  EXPECT_EQ(f->text, "abcde");
  EXPECT_EQ(spoken_texts(), Texts{"Pasted from clipboard"});

  auto g = field({.initial_text = "abc", .max_length = 5});
  // The clipboard still holds "xyz", and 5 - 3 = 2 characters of room keep "xy".
  send(*g, {key(Key::V, Modifiers::CTRL)});
  EXPECT_EQ(g->text, "abcxy");

  // A selection frees room before the insertion is cut.
  auto h = field({.initial_text = "abcde", .max_length = 5});
  // The selection runs from 3 to the caret at 5. Dropping it leaves "abc" and room for two of the
  // four characters; the limit counts characters, so the three-byte euro sign costs one.
  h->selection_anchor = 3;
  send(*h, {typed("€€€€")});
  EXPECT_EQ(h->text, "abc€€");

  // An initial text over the limit stays whole.
  auto k = field({.initial_text = "toolong", .max_length = 3});
  // Here the room would be 3 - 7, a negative number, which has to act as no room and must not trim
  // existing text.
  send(*k, {typed("x")});
  EXPECT_EQ(k->text, "toolong");
}

TEST_F(TextInputTest, SubmitAndCancel) {
  std::vector<std::string> got;
  auto f = field({.callback = [&](const std::string& t) { got.push_back(t); }});
  // An empty text is submitted like any other: the callback receives it, and the field closes
  // without speaking.
  send(*f, {key(Key::RETURN, Modifiers::CTRL)});
  EXPECT_EQ(got, Texts{""});
  EXPECT_FALSE(f->running);
  EXPECT_EQ(service->stops, 1);
  EXPECT_TRUE(spoken_texts().empty());

  auto g = field({.callback = [&](const std::string& t) { got.push_back(t); }, .initial_text = "abc"});
  // Cancelling empties the text and skips the callback, so got keeps the single entry from the
  // first field. The stop count of 2 is one for each field.
  send(*g, {key(Key::ESCAPE), key(Key::ESCAPE)});
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(g->text, "");
  EXPECT_FALSE(g->running);
  EXPECT_EQ(service->stops, 2);  // a second cancel does not stop native input again
  EXPECT_EQ(spoken_texts(), (Texts{"Cancelled", "Cancelled"}));
}

TEST_F(TextInputTest, NativeTextInputIsOffBeforeTheCallbackOpensAnotherField) {
  // Declared outside the callback so the new field is still alive when the final check reads the
  // service.
  std::unique_ptr<TextInput> next;
  auto f = field({.callback = [&](const std::string&) {
    // Both fields share one service. If the old field stopped it after the callback, it would
    // switch off the input the new field had just started, and the last check would fail.
    EXPECT_FALSE(service->on);
    next = std::make_unique<TextInput>(TextInputOptions{.text_input_service = service});
  }});
  send(*f, {key(Key::RETURN)});
  EXPECT_TRUE(service->on);
}

TEST_F(TextInputTest, WordReadingMode) {
  auto f = field();
  f->reading_mode = ReadingMode::WORDS;
  // A word is spoken when a space completes it; this leading space has no word before it and stays
  // silent.
  send(*f, {typed(" ")});
  send(*f, {typed("h"), typed("i"), typed(" "), typed("y"), typed("o"), typed("u"), typed(" ")});
  EXPECT_EQ(spoken_texts(), (Texts{"hi", "you"}));
  testing::clear_spoken();
  // After a second space the last word is found again behind the trailing spaces, so "you" is
  // repeated.
  send(*f, {typed(" ")});
  EXPECT_EQ(spoken_texts(), Texts{"you"});
}

TEST_F(TextInputTest, NoReadingModeEchoesNothingButKeepsTheText) {
  auto f = field();
  f->reading_mode = ReadingMode::NONE;
  send(*f, {typed("h"), typed("i"), typed(" ")});
  EXPECT_TRUE(spoken_texts().empty());
  EXPECT_EQ(f->text, "hi ");
}

TEST_F(TextInputTest, AccessibilityLabel) {
  // The message doubles as the label, with a fixed fallback for a field that has none.
  EXPECT_EQ(field()->accessibility_label(), "Text input");
  EXPECT_EQ(field({.message = "Name"})->accessibility_label(), "Name");
}

TEST_F(TextInputTest, SetValueAction) {
  auto f = field({.initial_text = "abc", .max_length = 4});
  // The result tells whether anything changed. Text, caret at the end and lack of a selection
  // already match here, so it is false; below, a caret at 1 is enough to make the same value a
  // change.
  EXPECT_FALSE(f->handle_accessibility_action(AccessibilityAction::SetValue, std::string("abc")));
  f->position = 1;
  EXPECT_TRUE(f->handle_accessibility_action(AccessibilityAction::SetValue, std::string("abc")));
  EXPECT_EQ(f->position, 3);
  // Six characters are cut to the limit of 4 and the caret goes to the new end, 4, although "wörl"
  // takes five bytes.
  EXPECT_TRUE(f->handle_accessibility_action(AccessibilityAction::SetValue, std::string("wörlds")));
  EXPECT_EQ(f->text, "wörl");
  EXPECT_EQ(f->position, 4);
  // An anchor equal to the caret selects nothing, yet clearing it still counts as a change.
  f->selection_anchor = 4;
  EXPECT_TRUE(f->handle_accessibility_action(AccessibilityAction::SetValue, std::string("wörl")));
  EXPECT_FALSE(f->selection_anchor.has_value());
  EXPECT_TRUE(spoken_texts().empty());
}

TEST_F(TextInputTest, ActionsWithUnusableDataChangeNothing) {
  auto f = field({.initial_text = "abc"});
  const core::ActionData none{};
  // The calls fail for different reasons: an action the field does not carry out, a missing value,
  // a payload of the wrong type (twice), and a selection with a start but no end.
  EXPECT_FALSE(f->handle_accessibility_action(AccessibilityAction::Focus, std::string("x")));
  EXPECT_FALSE(f->handle_accessibility_action(AccessibilityAction::SetValue, none));
  EXPECT_FALSE(
      f->handle_accessibility_action(AccessibilityAction::ReplaceSelectedText, SelectionRequest{1, 2}));
  EXPECT_FALSE(f->handle_accessibility_action(AccessibilityAction::SetTextSelection, std::string("1")));
  EXPECT_FALSE(
      f->handle_accessibility_action(AccessibilityAction::SetTextSelection, SelectionRequest{1, {}}));
  EXPECT_EQ(f->text, "abc");
  EXPECT_EQ(f->position, 3);
  EXPECT_FALSE(f->selection_anchor.has_value());
}

TEST_F(TextInputTest, ReplaceSelectedTextAndSetSelectionActions) {
  auto f = field({.initial_text = "héllo"});
  // The first number becomes the anchor and the second the caret. Repeating the request changes
  // nothing and so returns false.
  EXPECT_TRUE(f->handle_accessibility_action(AccessibilityAction::SetTextSelection, SelectionRequest{1, 3}));
  EXPECT_EQ(f->selection_anchor, 1);
  EXPECT_EQ(f->position, 3);
  EXPECT_FALSE(f->handle_accessibility_action(AccessibilityAction::SetTextSelection, SelectionRequest{1, 3}));
  // Characters 1 to 3, "él", are replaced, and the caret ends after the insertion: 1 + 2 = 3.
  EXPECT_TRUE(f->handle_accessibility_action(AccessibilityAction::ReplaceSelectedText, std::string("ÄÖ")));
  EXPECT_EQ(f->text, "hÄÖlo");
  EXPECT_EQ(f->position, 3);
  // Ends outside the text are clamped to 0 and its length, 5, instead of being refused.
  EXPECT_TRUE(
      f->handle_accessibility_action(AccessibilityAction::SetTextSelection, SelectionRequest{-4, 99}));
  EXPECT_EQ(f->selection_anchor, 0);
  EXPECT_EQ(f->position, 5);
  // Equal ends: the anchor stays, as no selection.
  EXPECT_TRUE(f->handle_accessibility_action(AccessibilityAction::SetTextSelection, SelectionRequest{2, 2}));
  EXPECT_EQ(f->selection_anchor, 2);
  EXPECT_FALSE(f->selection_bounds().has_value());
  EXPECT_TRUE(spoken_texts().empty());
}

// A password's characters never leave the field: not in speech, not on the
// clipboard, not in what the accessibility bridge is given.
TEST_F(TextInputTest, PasswordIsMaskedOnEveryPath) {
  auto f = field({.initial_text = "", .password = true});
  // Phrases keep their usual length in stars: one per character, so "é" gives one and Up gives
  // three for the whole text. Delete at 0 removes "s" and Backspace at the end removes "é",
  // leaving "3" as the character to look for in later output.
  send(*f, {typed("s3"), typed("é"), key(Key::LEFT), key(Key::HOME), key(Key::UP), key(Key::DELETE),
            key(Key::END), key(Key::BACKSPACE)});
  EXPECT_EQ(f->text, "3");
  EXPECT_EQ(spoken_texts(), (Texts{"**", "*", "*", "*", "***", "*", "At end of text", "*"}));

  f->reading_mode = ReadingMode::WORDS;
  send(*f, {typed(" "), typed("x")});
  EXPECT_EQ(f->text, "3 x");

  testing::clear_spoken();
  service->clipboard = "before";
  // Copy and cut are both refused before the service is called, so the set count stays at 0.
  send(*f, {key(Key::A, Modifiers::CTRL), key(Key::C, Modifiers::CTRL), key(Key::X, Modifiers::CTRL)});
  EXPECT_EQ(service->clipboard, "before");
  EXPECT_EQ(service->sets, 0);
  EXPECT_EQ(f->text, "3 x");  // a refused cut loses nothing
  for (const std::string& said : spoken_texts()) {
    EXPECT_EQ(said.find('3'), std::string::npos) << said;
  }

  // The state already holds the masked text. One star per character keeps the caret, 3, valid for
  // it.
  const core::AccessibleTextState state = f->accessible_state();
  EXPECT_EQ(state.text, "***");
  EXPECT_TRUE(state.password);
  EXPECT_EQ(state.position, 3);

  // Through the real bridge as well.
  core::AccessibilityBridge bridge("Duskward");
  bridge.set_input(f.get());
  // The scan covers all nodes of the update, not just the input's, and skips those without a
  // value.
  const core::TreeUpdate update = bridge.build_update();
  for (const auto& [id, node] : update.nodes) {
    if (node.value) {
      EXPECT_EQ(node.value->find('3'), std::string::npos);
    }
  }
}

TEST_F(TextInputTest, AccessibleStateOfAPlainField) {
  auto f = field({.message = "Name", .initial_text = "añb"});
  // The caret is at 3, the end, so "ñb" is selected. Text of four bytes with a position of 3 shows
  // that the state reports characters.
  f->selection_anchor = 1;
  const core::AccessibleTextState state = f->accessible_state();
  EXPECT_EQ(state.text, "añb");
  EXPECT_EQ(state.position, 3);
  EXPECT_EQ(state.selection_anchor, 1);
  EXPECT_EQ(state.accessibility_label, "Name");
  EXPECT_FALSE(state.password);
}

namespace {
// Its presence is what matters: a bridge that gets an adapter from its factory counts as active.
// The update builder is ignored, so no tree is built.
struct FakeAdapter : core::AccessibilityAdapter {
  void update_if_active(const std::function<core::TreeUpdate()>& build) override { (void)build; }
};
}  // namespace

TEST_F(TextInputTest, FeedbackIsSilentWhileAnAccessibilityAdapterIsAttached) {
  {
    // The inner scope destroys this bridge before the second half, which needs is_active() to be
    // false again.
    core::AccessibilityBridge attached(
        "Duskward", 42, [](std::uint64_t, auto, auto) { return std::make_unique<FakeAdapter>(); });
    // Asserted first, because silence proves nothing unless the adapter is really attached.
    ASSERT_TRUE(core::is_active());
    // Built directly, since field() clears the log and would hide an opening message spoken by
    // mistake.
    TextInput f({.message = "Name", .text_input_service = service});
    f.handle_events({typed("a"), key(Key::LEFT), key(Key::ESCAPE)});
    EXPECT_TRUE(spoken_texts().empty());
  }
  core::AccessibilityBridge inert("Duskward");
  ASSERT_FALSE(core::is_active());
  // Without an adapter, speech goes through again, and even an empty phrase is logged, as not
  // interrupting.
  speak_feedback("");
  EXPECT_EQ(testing::spoken(), (std::vector<testing::Spoken>{{"", false}}));
}

TEST_F(TextInputTest, AccessibilityActionsReachTheFocusedFieldThroughTheBridge) {
  auto f = field({.initial_text = "ab"});
  core::AccessibilityBridge bridge("Duskward");
  bridge.set_input(f.get());
  bridge.handle_action(
      {core::AccessibilityBridge::INPUT_ID, AccessibilityAction::SetValue, std::string("xyz")});
  // An action without a node id reaches the field given to set_input. The order matters: SetValue
  // moves the caret to the end and clears the selection, so running it second would undo this one.
  bridge.handle_action({std::nullopt, AccessibilityAction::SetTextSelection, SelectionRequest{0, 1}});
  EXPECT_TRUE(bridge.apply_pending_actions());
  EXPECT_EQ(f->text, "xyz");
  EXPECT_EQ(f->selection_anchor, 0);
  EXPECT_EQ(f->position, 1);
}

TEST_F(TextInputTest, DefaultEncodingIsALowerCaseName) {
  const std::string encoding = TextInput::get_default_encoding();
  EXPECT_FALSE(encoding.empty());
  // The cast is needed because std::isupper is undefined for negative values, which a plain char
  // may hold.
  for (char c : encoding) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c)));
}

}  // namespace
}  // namespace tessal::ui
