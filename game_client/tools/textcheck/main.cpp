// textcheck: checks the client's translation catalogues against the texts
// extracted from its code before the catalogues are compiled.
//   textcheck TEXTS.pot LOCALES_DIR CODE...
// TEXTS.pot is the extractor's template; each CODE names the catalogue
// LOCALES_DIR/CODE/duskward.po. Exits 1 naming every text a catalogue does
// not translate and every entry whose placeholders differ from its English
// text's, and a language with no catalogue at all.
#include <cstdio>
#include <exception>
#include <string>

#include "game_client/tools/textcheck/text_catalogue.hpp"

int main(int argc, char** argv) {
  namespace tc = game_client::textcheck;
  if (argc < 4) {
    std::fprintf(stderr, "usage: textcheck TEXTS.pot LOCALES_DIR CODE...\n");
    return 2;
  }
  std::size_t faults = 0;
  try {
    const auto texts = tc::texts_of(tc::parse_po(tc::read_text_file(argv[1])));
    for (int i = 3; i < argc; ++i) {
      const std::string language = argv[i];
      const std::string path = std::string(argv[2]) + "/" + language + "/duskward.po";
      std::vector<std::string> found;
      try {
        found = tc::check(texts, tc::parse_po(tc::read_text_file(path)), language);
      } catch (const std::exception& e) {
        found = {language + ": " + path + ": " + e.what()};
      }
      for (const auto& fault : found) std::fprintf(stderr, "textcheck: %s\n", fault.c_str());
      faults += found.size();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "textcheck: %s: %s\n", argv[1], e.what());
    return 1;
  }
  if (faults > 0) {
    std::fprintf(stderr, "textcheck: %zu fault(s) in the client's translation catalogues\n", faults);
    return 1;
  }
  return 0;
}
