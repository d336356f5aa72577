// The translation catalogues' check on small catalogues: what it takes for a
// translation (an entry, not empty, not fuzzy, not hidden behind a context),
// the placeholders a catalogue may not change, and the PO text it refuses.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "game_client/tools/textcheck/text_catalogue.hpp"

namespace {

namespace tc = game_client::textcheck;

// The entry with the empty msgid is a PO file's header. The blank line at its end closes that
// entry, so a case's text can be appended directly and begins an entry of its own. It has no
// Plural-Forms field, which the counted-text test relies on when it expects the default of 2
// forms.
constexpr const char* kHeader =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

// One fault a line, for failure messages; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& faults) {
  std::string out;
  for (const auto& f : faults) out += f + "\n";
  return out;
}

// Parses the header plus the case's entries, then checks them as language "xx", the code that
// opens each expected fault. It leaves the number of plural forms to the default of tc::check, so
// the counted-text test calls tc::check itself.
std::vector<std::string> faults_of(const std::vector<tc::Text>& texts, const std::string& catalogue) {
  return tc::check(texts, tc::parse_po(std::string(kHeader) + catalogue), "xx");
}

// The expected lists stand in byte order, not in the order of the text: in the "Distance" case
// {1:>4} comes before {:.1f} because '1' sorts before ':'. Repeats are kept, so two %s give two
// entries. Doubled braces and %% stand for literal signs and give nothing, while a lone brace
// counts as a placeholder of its own.
TEST(CatalogueCheck, PlaceholdersAreTheFmtFieldsAndPrintfConversionsSorted) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"Round {0} has started!", {"{0}"}},
      {"{0} located at {1}, {2}", {"{0}", "{1}", "{2}"}},
      {"Ve {2} a {1}, {0}", {"{0}", "{1}", "{2}"}},  // a translation may reorder them
      {"Please visit {} manually.", {"{}"}},
      {"Distance: {:.1f} and {1:>4}", {"{1:>4}", "{:.1f}"}},
      {"Downloading... %s of %s", {"%s", "%s"}},
      {"%d days, %.2f%% done, %1$s", {"%.2f", "%1$s", "%d"}},
      {"{{literal}} and 100%% and 5%!", {}},
      {"a lone } closing brace, then a lone { opening one", {"{", "}"}},
      {"no placeholder", {}},
  };
  // Whole lists are compared, so a lost repeat or an unsorted result fails too.
  for (const auto& c : cases) EXPECT_EQ(tc::placeholders(c.text), c.expected) << c.text;
}

// One text, one catalogue entry each: only a real translation passes.
TEST(CatalogueCheck, ATextWithoutARealTranslationIsNamedWithWhereTheCodeHasIt) {
  // With a single wanted text, each faulty catalogue below must give exactly one fault.
  const std::vector<tc::Text> texts = {{"Round {0} has started!", "game_client/x.cpp:27"}};
  struct Case {
    const char* what;
    std::string catalogue;
    std::string expected;  // empty: no fault
  };
  // The faulty entries keep {0} wherever they translate the wanted text, so no placeholder fault
  // can join the expected one. The "missing" catalogue is valid but translates another text. Lines
  // starting with "#~" are comments to PO, so the obsolete entry counts as absent, while a fuzzy
  // one is found and named as fuzzy.
  const std::vector<Case> cases = {
      {"translated", "msgid \"Round {0} has started!\"\nmsgstr \"Runde {0} hat begonnen!\"\n", ""},
      {"reordered words, same placeholder",
       "msgid \"Round {0} has started!\"\nmsgstr \"{0}. tur başladı!\"\n", ""},
      {"across continuation lines",
       "msgid \"\"\n\"Round {0} \"\n\"has started!\"\nmsgstr \"\"\n\"Runde {0} \"\n\"hat begonnen!\"\n", ""},
      {"missing", "msgid \"Well done!\"\nmsgstr \"Gut gemacht!\"\n",
       "xx: no translation of \"Round {0} has started!\" (game_client/x.cpp:27)"},
      {"empty", "msgid \"Round {0} has started!\"\nmsgstr \"\"\n",
       "xx: an empty translation of \"Round {0} has started!\" (game_client/x.cpp:27)"},
      {"fuzzy", "#, fuzzy\nmsgid \"Round {0} has started!\"\nmsgstr \"Runde {0} hat begonnen!\"\n",
       "xx: a fuzzy translation of \"Round {0} has started!\""},
      {"under a context", "msgctxt \"chat\"\nmsgid \"Round {0} has started!\"\nmsgstr \"Runde {0}!\"\n",
       "xx: no translation of \"Round {0} has started!\""},
      {"obsolete", "#~ msgid \"Round {0} has started!\"\n#~ msgstr \"Runde {0} hat begonnen!\"\n",
       "xx: no translation of \"Round {0} has started!\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto faults = faults_of(texts, c.catalogue);
    if (c.expected.empty()) {
      EXPECT_TRUE(faults.empty()) << joined(faults);
    } else {
      // The ASSERT leaves the test when the count is wrong, which keeps faults[0] below from
      // reading an empty vector; the cases after it then don't run.
      ASSERT_EQ(faults.size(), 1U) << joined(faults);
      EXPECT_NE(faults[0].find(c.expected), std::string::npos) << faults[0];
    }
  }
}

// An entry that fills in other values than its English text is a fault even
// when no text of the code needs it (a stale entry can become needed again).
TEST(CatalogueCheck, AnEntryWhosePlaceholdersDifferFromItsEnglishTextIsNamed) {
  struct Case {
    const char* what;
    const char* msgid;
    const char* msgstr;
    const char* expected;
  };
  // Both lists in a message are sorted and joined by spaces, with "none" for an empty one. An
  // unclosed "{1" counts as a lone "{", which sorts before "{0}", hence "{ {0}". Expectations
  // ending in "where" leave the English side unchecked.
  const std::vector<Case> cases = {
      {"dropped", "Round {0} has started!", "Die Runde hat begonnen!",
       "fills in none where the English text fills in {0}"},
      {"renumbered", "Reply to {0}", "Antwort an {1}", "fills in {1} where the English text fills in {0}"},
      {"one of two dropped", "{0} located at {1}, {2}", "{0} ist bei {1}", "fills in {0} {1} where"},
      {"added", "Well done!", "Gut gemacht, {0}!", "fills in {0} where the English text fills in none"},
      {"printf conversion changed", "Downloading... %s of %s", "Lade... %d von %s", "fills in %d %s where"},
      {"an unclosed field", "Box at {0}, {1}", "Kiste bei {0}, {1", "fills in { {0} where"},
      {"fmt field turned printf", "Please visit {} manually.", "Besuche %s selbst.", "fills in %s where"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The texts go between the quotes as they are, so a case holding a quote or a backslash would
    // need PO escaping first.
    const std::string catalogue = std::string("msgid \"") + c.msgid + "\"\nmsgstr \"" + c.msgstr + "\"\n";
    // No texts are wanted here, so the fault can only come from the entry itself.
    const auto faults = faults_of({}, catalogue);
    ASSERT_EQ(faults.size(), 1U) << joined(faults);
    EXPECT_NE(faults[0].find(std::string("xx: \"") + c.msgid + "\""), std::string::npos) << faults[0];
    EXPECT_NE(faults[0].find(c.expected), std::string::npos) << faults[0];
  }
}

// A counted text needs a plural entry of its two English texts with every
// form the language's rule has, each filled in; a plain entry is no answer.
TEST(CatalogueCheck, ACountedTextNeedsAllItsForms) {
  // The third field is the English plural; filling it in makes this a counted text.
  const std::vector<tc::Text> texts = {
      {"There is {0} player connected", "game_client/s.cpp:9", "There are {0} players connected"}};
  const std::string plural = "msgid \"There is {0} player connected\"\nmsgid_plural \"There are {0} players connected\"\n";
  struct Case {
    const char* what;
    std::string catalogue;
    std::size_t forms;
    std::string expected;  // empty: no fault
  };
  // The number is how many forms the language needs: one msgstr is enough when it is 1, two are
  // too few when it is 3. In "another plural" the msgid matches and both forms are filled, but the
  // differing msgid_plural still makes it no answer. In the last case only msgstr[0] lacks {0}, so
  // one fault is expected.
  const std::vector<Case> cases = {
      {"three forms", plural + "msgstr[0] \"{0} a\"\nmsgstr[1] \"{0} b\"\nmsgstr[2] \"{0} c\"\n", 3, ""},
      {"one form for one", plural + "msgstr[0] \"{0} a\"\n", 1, ""},
      {"a form short", plural + "msgstr[0] \"{0} a\"\nmsgstr[1] \"{0} b\"\n", 3, "needs 3 forms, all filled in"},
      {"an empty form", plural + "msgstr[0] \"{0} a\"\nmsgstr[1] \"\"\n", 2, "needs 2 forms, all filled in"},
      {"a plain entry", "msgid \"There is {0} player connected\"\nmsgstr \"{0} a\"\n", 2, "no plural translation"},
      {"another plural", "msgid \"There is {0} player connected\"\nmsgid_plural \"Players: {0}\"\nmsgstr[0] \"{0}\"\n"
                         "msgstr[1] \"{0}\"\n",
       2, "no plural translation"},
      {"a form dropping the count", plural + "msgstr[0] \"a\"\nmsgstr[1] \"{0} b\"\n", 2, "fills in none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto faults = tc::check(texts, tc::parse_po(std::string(kHeader) + c.catalogue), "xx", c.forms);
    if (c.expected.empty()) {
      EXPECT_TRUE(faults.empty()) << joined(faults);
    } else {
      ASSERT_EQ(faults.size(), 1U) << joined(faults);
      EXPECT_NE(faults[0].find(c.expected), std::string::npos) << faults[0];
    }
  }
  // The count is read from nplurals, not from the rule: this rule yields only 0 and 2, yet 3 is
  // expected.
  std::string header = "msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=3; plural=(n==1 ? 0 : 2);\\n\"\n\n";
  EXPECT_EQ(tc::plural_forms_of(header), 3u);
  EXPECT_EQ(tc::plural_forms_of(kHeader), 2u);
  // Without printf conversions a "%" is a sign, as the server's texts fill in {0} fields alone.
  EXPECT_EQ(tc::placeholders("{1}% accuracy", false), (std::vector<std::string>{"{1}"}));
}

TEST(CatalogueCheck, TheExtractedTemplateGivesEveryTextWithItsFirstPlace) {
  // Appended rather than `std::string(kHeader) + "..."`: g++ 12 at -O2 warns
  // falsely (-Warray-bounds) about the concatenation's inlined copy.
  std::string pot = kHeader;
  pot += "#: game_client/update/gui.cpp:137 game_client/game_components/maps/play/death.cpp:103\n"
         "msgid \"Yes\"\nmsgstr \"\"\n\n"
         "#: tessal/ui/inputbox.cpp:148\n#, c-format\nmsgid \"Cancelled\"\nmsgstr \"\"\n";
  const auto texts = tc::texts_of(tc::parse_po(pot));
  // Two texts from three entries: the header is not among them. The empty msgstr of a template
  // entry does not keep its text out.
  ASSERT_EQ(texts.size(), 2U);
  EXPECT_EQ(texts[0].msgid, "Yes");
  EXPECT_EQ(texts[0].where, "game_client/update/gui.cpp:137");
  EXPECT_EQ(texts[1].msgid, "Cancelled");
  EXPECT_EQ(texts[1].where, "tessal/ui/inputbox.cpp:148");
}

// The text is parsed without kHeader, whose four lines would shift the numbers the messages are
// expected to name.
TEST(CatalogueCheck, TextThatIsNotPoIsRefusedNamingTheLine) {
  struct Case {
    const char* what;
    const char* text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"unknown keyword", "msgid \"Yes\"\nmsgtxt \"Ja\"\n", "line 2: unknown keyword 'msgtxt'"},
      {"unclosed string", "msgid \"Yes\nmsgstr \"Ja\"\n", "line 1: expected a quoted string"},
      {"unescaped quote", "msgid \"Say \"yes\"\"\nmsgstr \"Ja\"\n", "line 1: a quote inside a string"},
      {"unknown escape", "msgid \"Yes\\q\"\nmsgstr \"Ja\"\n", "line 1: unknown escape \\q"},
      {"msgstr alone", "msgstr \"Ja\"\n", "line 1: msgstr without its msgid"},
      {"msgid alone", "msgid \"Yes\"\n\nmsgid \"No\"\nmsgstr \"Nein\"\n", "has no msgstr"},
      {"a string with no keyword", "\"Ja\"\n", "line 1: a string with no keyword"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Reaching the next line means nothing was thrown. ADD_FAILURE is not fatal, so the
      // remaining cases still run.
      tc::parse_po(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

}  // namespace
