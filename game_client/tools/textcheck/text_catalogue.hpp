// The client's interface texts and their translation catalogues, both GNU PO
// text: the texts as the extractor finds them in the code (a .pot written by
// xgettext from every literal inside `_(...)` or `N_(...)`), and one
// catalogue per offered language (locales/<code>/duskward.po).
//
// The check asks of every language's catalogue that it translates every text
// (an entry that is missing, empty or marked fuzzy is not a translation: the
// player would hear the English text), and that every entry fills in the same
// placeholders as its English text, so the program's fill-in neither drops a
// value nor leaves a "{0}" to be spoken.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace game_client::textcheck {

struct PoEntry {
  std::string context;  // msgctxt; empty when there is none
  std::string msgid;
  std::string msgid_plural{};
  std::vector<std::string> msgstr;  // msgstr, or msgstr[0], msgstr[1], ...
  bool fuzzy = false;
  // The "#:" references ("game_client/update/gui.hpp:36"), in order.
  std::vector<std::string> references;
  std::size_t line = 0;  // where the entry's msgid stands
};

// The entries of PO text, the header (empty msgid) and obsolete ("#~")
// entries left out. Throws std::runtime_error naming the line of anything
// it cannot read (a keyword it does not know, an unclosed or badly escaped
// string, a msgstr without its msgid).
std::vector<PoEntry> parse_po(std::string_view text);

// The placeholders `text` fills in, sorted: fmt fields ("{}", "{0}",
// "{1:.1f}") and printf conversions ("%s", "%d", "%.2f"). "{{", "}}" and
// "%%" are the signs themselves; a brace that opens or closes no field is
// listed as it stands, so that a catalogue cannot hide one. Without
// `printf_conversions` a "%" is only a sign ("50% accuracy"): for texts the
// program fills with fmt fields alone.
std::vector<std::string> placeholders(std::string_view text, bool printf_conversions = true);

// A text the program can say, and where the code has it. A counted text
// (`_n(...)`) has its English plural form too.
struct Text {
  std::string msgid;
  std::string where;
  std::string msgid_plural{};
};

// The texts of an extracted template: every entry's msgid (and plural) with
// its first reference.
std::vector<Text> texts_of(const std::vector<PoEntry>& extracted);

// How many forms a counted text has in the catalogue `po_text`: the
// nplurals of its header's Plural-Forms line, 2 when it declares none.
// Throws std::runtime_error when the line gives no number from 1 to 6.
std::size_t plural_forms_of(std::string_view po_text);

// The faults of `catalogue` (language `language`, whose counted texts have
// `plural_forms` forms): a text of `texts` it does not translate (a counted
// text needs a plural entry of the same two English texts with every form
// filled in), and an entry of its own whose placeholders differ from its
// English text's. One line per fault, naming the language and the text.
std::vector<std::string> check(const std::vector<Text>& texts, const std::vector<PoEntry>& catalogue,
                               const std::string& language, std::size_t plural_forms = 2,
                               bool printf_conversions = true);

// The file's bytes. Throws std::runtime_error naming a file it cannot read.
std::string read_text_file(const std::string& path);

}  // namespace game_client::textcheck
